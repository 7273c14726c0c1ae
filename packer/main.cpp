// Packer: packs chosen files or folders into .zub archives; paths on the command line are packed as a
// drop onto the window packs them.
#include "packer/PackerApp.h"
#include "packer/PackerCommandLine.h"

#include <QDir>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    // Help needs no display, so it is answered before Qt starts.
    if (zubri::AsksForHelp({argv + 1, argv + argc})) {
        std::fputs(zubri::kPackerUsage, stdout);
        return 0;
    }
    zubri::PackerApp app(argc, argv);
    // Qt has taken its own options out of the list.
    QStringList qtArguments = zubri::PackerApp::arguments();
    if (!qtArguments.isEmpty()) qtArguments.removeFirst();
    std::vector<std::string> arguments;
    for (const QString& argument : qtArguments) arguments.push_back(argument.toStdString());
    const zubri::PackerArguments parsed = zubri::ParsePackerArguments(arguments, QDir::currentPath().toStdString());
    if (parsed.action == zubri::PackerArguments::Action::Refuse) {
        std::fprintf(stderr, "Packer: %s\n%s", parsed.error.c_str(), zubri::kPackerUsage);
        return 2;
    }
    QStringList items;
    for (const std::string& item : parsed.items) items << QString::fromStdString(item);
    return app.RunWindow(items);
}
