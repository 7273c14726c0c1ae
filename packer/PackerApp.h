// The Packer program: one window, run until it closes.
#pragma once

#include <QApplication>
#include <QStringList>

namespace zubri {

class PackerApp final : public QApplication {
public:
    PackerApp(int& argc, char** argv);

    // Runs the Packer window until it closes (the whole life of the program); returns the exit code.
    // Given items are packed as soon as the window shows, as if they had been dropped onto it.
    int RunWindow(const QStringList& items = {});
};

} // namespace zubri
