#include "unpacker/UnpackerApp.h"

#include "platform/HelpOption.h"
#include "platform/Platform.h"
#include "platform/qt/NoSettings.h"
#include "platform/qt/Translations.h"
#include "unpacker/CommandLine.h"
#include "unpacker/Desktop.h"
#include "unpacker/UnpackEngineAccess.h"
#include "unpacker/UnpackerDlg.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

namespace zubri {

void UnpackerApp::PrepareWebEngine()
{
    // The web engine's sandbox refuses to start as root.
    if (platform::RunsAsAdministrator() && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web view shares OpenGL contexts with the window; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Every start would print the engine's set-up on stderr (its OpenGL and Chromium's flags).
    // QT_LOGGING_RULES still turns it on: its rules come after these.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

void UnpackerApp::PrepareApplication(QApplication& application)
{
    QApplication::setApplicationName(QString::fromUtf8(kProgramName));
    LoadChineseTranslations(application);
    KeepQtSettingsOffDisk();
}

int UnpackerApp::Run(int argc, char** argv)
{
    // Qt's own options may stand around it.
    if (AsksForHelp({argv + 1, argv + argc})) {
        std::fputs(kUnpackerUsage, stdout);
        return 0;
    }
    PrepareWebEngine();
    QApplication application(argc, argv);
    PrepareApplication(application);

    // Qt has taken its own options out of the list; what remains is the program and its documents
    // (every file a file manager opens with it at once).
    QStringList arguments = QApplication::arguments();
    const std::string program = arguments.isEmpty() ? std::string() : arguments.takeFirst().toStdString();
    std::vector<std::string> given;
    for (const QString& argument : arguments) given.push_back(argument.toStdString());
    const UnpackerArguments parsed = ParseUnpackerArguments(given);
    if (parsed.action == UnpackerArguments::Action::Refuse) {
        std::fprintf(stderr, "Unpacker: %s\n%s", parsed.error.c_str(), kUnpackerUsage);
        return 2;
    }
    const std::vector<std::string> archives =
        ArchivesFromArguments(program, parsed.documents, QDir::currentPath().toStdString());

    UnpackerDesktop desktop;
    UnpackEngineAccess engine;
    UnpackerDlg window(archives, UnpackerSettings::Default(), desktop, engine);
    // --new-folder: the auto-start extracts into new folders instead, as "解压文件到新目录" does.
    if (parsed.newFolder && !archives.empty())
        window.Job().mode = archives.size() == 1 ? kModeOneNewFolder : kModeManyNewFolder;
    window.exec();
    return 0;
}

} // namespace zubri
