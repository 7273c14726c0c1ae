// Packer: packs chosen files or folders into .zub archives.
#include "packer/PackerApp.h"

int main(int argc, char** argv)
{
    zubri::PackerApp app(argc, argv);
    return app.RunWindow();
}
