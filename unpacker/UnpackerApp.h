// The Unpacker program: prepares the web engine, reads the command line and runs the window until it
// closes.
#pragma once

#include <string>

class QApplication;
#include <vector>

namespace zubri {

class UnpackerApp {
public:
    // The whole life of the program; returns its exit status.
    int Run(int argc, char** argv);

    // Chromium refuses to start as root with its sandbox on; the sandbox stays on for everyone else.
    // The web engine's report of its set-up (the qt.webenginecontext lines) stays off stderr unless
    // QT_LOGGING_RULES asks for it. Before the application is made.
    static void PrepareWebEngine();
    // The program's name, Qt's texts in Chinese, no settings kept. Once the application is made.
    static void PrepareApplication(QApplication& application);
};

} // namespace zubri
