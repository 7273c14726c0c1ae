// The Remover's one window: a description of the product and two buttons, keep and uninstall.
// A thin Qt layer; what is removed and how lives in Removal.h and PackageRemoval.h.
#pragma once

#include "remover/RemoverTexts.h"

#include <QFont>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

class RemoverWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKeepId = zubri::remover::kKeepCommand;
    static constexpr int kUninstallId = zubri::remover::kUninstallCommand;

    // removal runs when the user chooses to uninstall, before the farewell message.
    explicit RemoverWnd(std::function<void()> removal, QWidget* parent = nullptr);

    // The button of a command number (kKeepId, kUninstallId), null for any other number.
    QPushButton* CommandButton(int id) const;

    // An installation from the package: uninstalling asks, then runs command (the package manager through
    // the system's authentication); with no command it names manualCommand for a terminal instead.
    void UsePackageManager(const QStringList& command, const QString& manualCommand);

    // Shows the window, its client area the 644×121 pixels of the template's 660×160 outer size on
    // Windows, centred on its screen.
    void ShowCentred();

    // The client area; the buttons are centred in its width.
    static constexpr QSize kClientSize{644, 121};

    // The font of the three controls: 宋体 with a cell height of 12 pixels, or a Chinese font the system has.
    static QFont TextFont();

    static const QString kFarewellText;
    static const QString kFarewellCaption;
    static const QString kPackageCaption;
    static QString PackageQuestion(const QStringList& command);
    static QString ManualRemovalText(const QString& manualCommand);
    static QString NotRemovedText(int exitCode, const QString& manualCommand);

signals:
    // The program ends with exitCode: after keep at once, after uninstall once the farewell is closed.
    void Finished(int exitCode);

private:
    void OnCommand(int id);
    void RemovePackage();
    int RunPackageManager();
    QMessageBox::StandardButton ShowBox(const char* name, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons);
    void Centre();

    std::function<void()> removal_;
    struct PackageManager {
        QStringList command;
        QString manualCommand;
    };
    std::optional<PackageManager> packageManager_;
    QLabel* description_ = nullptr;
    QPushButton* uninstallButton_ = nullptr;
    QPushButton* keepButton_ = nullptr;
};
