#include "unpacker/UnpackerApp.h"

int main(int argc, char** argv)
{
    return zubri::CUnpackerApp().Run(argc, argv);
}
