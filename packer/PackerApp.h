// The Packer program: one window, run until it closes.
#pragma once

#include <QApplication>

namespace zubri {

class PackerApp final : public QApplication {
public:
    PackerApp(int& argc, char** argv);

    // Runs the Packer window until it closes (the whole life of the program); returns the exit code.
    int RunWindow();
};

} // namespace zubri
