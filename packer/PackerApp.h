// The Packer program: one window, run until it closes.
#pragma once

#include <QApplication>

namespace zubri {

class CPackerApp final : public QApplication {
public:
    CPackerApp(int& argc, char** argv);

    // The whole life of the program: runs the Packer window until it closes; returns the exit code.
    int InitInstance();
};

} // namespace zubri
