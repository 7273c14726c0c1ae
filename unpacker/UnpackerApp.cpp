#include "unpacker/UnpackerApp.h"

#include "platform/qt/Translations.h"
#include "unpacker/CommandLine.h"
#include "unpacker/Desktop.h"
#include "unpacker/UnpackEngineAccess.h"
#include "unpacker/UnpackerDlg.h"

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <unistd.h>

namespace zubri {

void UnpackerApp::PrepareWebEngine()
{
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // The web view shares OpenGL contexts with the window; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

int UnpackerApp::Run(int argc, char** argv)
{
    PrepareWebEngine();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kProgramName));
    LoadChineseTranslations(application);

    // Qt has taken its own options out of the list; what remains is the program and its documents
    // (every file a file manager opens with it at once).
    QStringList arguments = QApplication::arguments();
    const std::string program = arguments.isEmpty() ? std::string() : arguments.takeFirst().toStdString();
    std::vector<std::string> documents;
    for (const QString& argument : arguments) documents.push_back(argument.toStdString());
    const std::vector<std::string> archives =
        ArchivesFromArguments(program, documents, QDir::currentPath().toStdString());

    UnpackerDesktop desktop;
    UnpackEngineAccess engine;
    UnpackerDlg window(archives, UnpackerSettings::Default(), desktop, engine);
    window.exec();
    return 0;
}

} // namespace zubri
