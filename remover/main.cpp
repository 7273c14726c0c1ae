// The Remover: asks whether to uninstall Zubri and, if so, removes the installation of the user who runs it,
// or, installed from the Debian package, has the package manager remove the package.
#include "remover/InstallPaths.h"
#include "remover/PackageRemoval.h"
#include "remover/Removal.h"
#include "remover/RemoverWnd.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// ZUBRI_REMOVER_PRESS=302, 301 or close answers the window without a person, for unattended uninstalls and
// the tests: it presses that button (or closes the window), and every message box, printed on stdout, is
// answered with its default button (the package manager's question with yes) or closed.
void AnswerUnattended(RemoverWnd& window, const QString& press) {
    auto* farewellCloser = new QTimer(&window);
    QObject::connect(farewellCloser, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            std::printf("%s\n%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            std::fflush(stdout);
            if (QPushButton* answer = box->defaultButton())
                answer->click();
            else
                box->accept();
        }
    });
    farewellCloser->start(20);
    QTimer::singleShot(0, &window, [&window, press] {
        if (press == QLatin1String("close")) {
            window.close();
            return;
        }
        if (QPushButton* button = window.CommandButton(press.toInt())) button->click();
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Remover"));

    namespace remover = zubri::remover;
    const std::string program = remover::RunningProgramPath();
    remover::InstallPaths paths = remover::LocateInstallation(program, std::getenv);
    paths.madeFolders = remover::ReadMadeFolders(paths.programFolder);
    RemoverWnd window([paths] { remover::RunRemoval(remover::ListRemovalSteps(paths)); });
    if (remover::OwnedByPackage(remover::QueryPackageOwners(program), program)) {
        QStringList command;
        for (const std::string& word : remover::PackageRemovalCommand(remover::CurrentAbilities()))
            command << QString::fromStdString(word);
        window.UsePackageManager(command, QString::fromUtf8(remover::kManualRemovalCommand));
    }
    QObject::connect(&window, &RemoverWnd::Finished, &app, [](int exitCode) { QCoreApplication::exit(exitCode); });
    window.ShowCentred();

    if (const char* press = std::getenv(remover::kUnattendedPressVariable); press != nullptr && *press != '\0')
        AnswerUnattended(window, QString::fromLocal8Bit(press));
    return app.exec();
}
