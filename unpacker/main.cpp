/*
 * Hands the command line to the application object and returns its result as the exit code.
 */
#include "unpacker/UnpackerApp.h"

int main(int argc, char** argv)
{
    return zubri::UnpackerApp().Run(argc, argv);
}
