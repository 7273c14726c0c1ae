// Unpacker.exe: the same command line as the Linux Unpacker,  Unpacker [--new-folder] [--] [ARCHIVE...],
// and the shell association's  Unpacker.exe "|ARCHIVE" .
#include "platform/ProgramArguments.h"
#include "platform/win32/Native.h"
#include "unpacker/CommandLine.h"
#include "unpacker/win32/UnpackerWindow.h"

#include <commctrl.h>

#include <cstdio>

namespace {

using zubri::platform::Utf8;
using zubri::platform::Wide;

// An archive path as the command line gave it, plain or in the shell association's "|" form, made
// absolute against the current folder as Windows does (relative, drive-relative and UNC paths
// included): the engine extracts an archive into the folder its path names.
std::string Absolute(const std::string& archive)
{
    if (archive.empty()) return archive;
    const std::wstring wide = Wide(archive);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return archive;
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), length, full.data(), nullptr));
    std::string path = Utf8(full);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    std::vector<std::string> arguments = zubri::platform::ProgramArguments(0, nullptr);
    const std::string program = arguments.empty() ? std::string() : arguments.front();
    if (!arguments.empty()) arguments.erase(arguments.begin());
    zubri::UnpackerArguments parsed = zubri::ParseUnpackerArguments(arguments);
    if (parsed.action != zubri::UnpackerArguments::Action::Run) {
        // A console that started the program shows the usage; a double-click shows nothing.
        if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            zubri::platform::UseUtf8Console();
            std::FILE* out = parsed.action == zubri::UnpackerArguments::Action::Help ? stdout : stderr;
            if (std::freopen("CONOUT$", "w", out) != nullptr) {
                if (!parsed.error.empty()) std::fprintf(out, "Unpacker: %s\n", parsed.error.c_str());
                std::fputs(zubri::kUnpackerUsage, out);
            }
        }
        return parsed.action == zubri::UnpackerArguments::Action::Help ? 0 : 2;
    }
    std::vector<std::string> archives = zubri::ArchivesFromArguments(program, parsed.documents, "");
    for (std::string& archive : archives) archive = Absolute(archive);

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    zubri::win32::UnpackerWindow window(instance, archives, parsed.newFolder && !archives.empty(),
                                        zubri::win32::UnpackerWindowSettings::Default());
    window.Run();
    return 0;
}
