// The Remover: asks whether to uninstall Zubri and, if so, removes the installation of the user who runs it.
#include "remover/InstallPaths.h"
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
// the tests: it presses that button (or closes the window), and the farewell message, printed on stdout,
// closes by itself.
void AnswerUnattended(RemoverWnd& window, const QString& press) {
    auto* farewellCloser = new QTimer(&window);
    QObject::connect(farewellCloser, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            std::printf("%s\n%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            std::fflush(stdout);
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

    const zubri::remover::InstallPaths paths =
        zubri::remover::LocateInstallation(zubri::remover::RunningProgramPath(), std::getenv);
    RemoverWnd window([paths] { zubri::remover::RunRemoval(zubri::remover::ListRemovalSteps(paths)); });
    QObject::connect(&window, &RemoverWnd::Finished, &app, [](int exitCode) { QCoreApplication::exit(exitCode); });
    window.ShowCentred();

    if (const char* press = std::getenv("ZUBRI_REMOVER_PRESS"); press != nullptr && *press != '\0')
        AnswerUnattended(window, QString::fromLocal8Bit(press));
    return app.exec();
}
