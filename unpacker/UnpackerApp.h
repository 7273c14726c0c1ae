// The Unpacker program: prepares the web engine, reads the command line and runs the window until it
// closes.
#pragma once

#include <string>
#include <vector>

namespace zubri {

class UnpackerApp {
public:
    // The whole life of the program; returns its exit status.
    int Run(int argc, char** argv);

    // Chromium refuses to start as root with its sandbox on; the sandbox stays on for everyone else.
    static void PrepareWebEngine();
};

} // namespace zubri
