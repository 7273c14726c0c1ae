// The Remover's one window: a description of the product and two buttons, keep and uninstall.
// A thin Qt layer; what is removed and how lives in Removal.h.
#pragma once

#include <QFont>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class RemoverWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKeepId = 301;
    static constexpr int kUninstallId = 302;

    // removal runs when the user chooses to uninstall, before the farewell message.
    explicit RemoverWnd(std::function<void()> removal, QWidget* parent = nullptr);

    // The button of a command number (kKeepId, kUninstallId), null for any other number.
    QPushButton* CommandButton(int id) const;

    // Shows the window at its outer size of 660×160 pixels, centred on its screen.
    void ShowCentred();

    // The font of the three controls: 宋体 with a cell height of 12 pixels, or a Chinese font the system has.
    static QFont TextFont();

    static const QString kFarewellText;
    static const QString kFarewellCaption;

signals:
    // The program ends with exitCode: after keep at once, after uninstall once the farewell is closed.
    void Finished(int exitCode);

private:
    void OnCommand(int id);
    void FitOuterSize();
    void Centre();

    std::function<void()> removal_;
    QLabel* description_ = nullptr;
    QPushButton* uninstallButton_ = nullptr;
    QPushButton* keepButton_ = nullptr;
};
