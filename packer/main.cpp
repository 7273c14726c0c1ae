// Packer: packs chosen files or folders into .zub archives.
#include "packer/PackerApp.h"

int main(int argc, char** argv)
{
    zubri::CPackerApp app(argc, argv);
    return app.RunWindow();
}
