// Install-time helper: zubri_set_default_application MIMEAPPS_LIST MIME_TYPE DESKTOP_ID
// makes DESKTOP_ID the default application for MIME_TYPE; every other line of the file stays as it was.
#include "remover/MimeAppsList.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MIMEAPPS_LIST MIME_TYPE DESKTOP_ID\n", argv[0]);
        return 2;
    }
    const bool stored = zubri::remover::EditTextFile(
        argv[1], zubri::remover::WhenMissing::Create, [&](std::string_view text) {
            return zubri::remover::WithDefaultApplication(text, argv[2], argv[3]);
        });
    if (!stored) {
        std::fprintf(stderr, "%s: cannot update %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
