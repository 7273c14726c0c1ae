#include "remover/RemoverWnd.h"

#include "remover/Centring.h"
#include "remover/RemoverTexts.h"

#include <QEventLoop>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>

namespace {

// The two buttons, 160×35 with 20 pixels between them, centred in the client width.
constexpr int kButtonWidth = 160;
constexpr int kButtonGap = 20;
constexpr int kButtonsLeft = (RemoverWnd::kClientSize.width() - 2 * kButtonWidth - kButtonGap) / 2;
const QString kTitle = QString::fromUtf8(zubri::remover::kWindowTitle);
const QString kDescription = QString::fromUtf8(zubri::remover::kDescriptionText);

// A Chinese font fontconfig knows, fixed pitch ones first, for systems without 宋体.
QStringList ChineseFallbackFamilies() {
    QStringList fixedPitch;
    QStringList others;
    for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese))
        (QFontDatabase::isFixedPitch(family) ? fixedPitch : others) << family;
    return fixedPitch + others;
}

} // namespace

const QString RemoverWnd::kFarewellText = QString::fromUtf8(zubri::remover::kFarewellText);
const QString RemoverWnd::kFarewellCaption = QString::fromUtf8(zubri::remover::kFarewellCaption);
const QString RemoverWnd::kPackageCaption = QStringLiteral("卸载Zubri压缩打包");

QString RemoverWnd::PackageQuestion(const QStringList& command) {
    return QStringLiteral("Zubri压缩打包软件是用软件包(zubri)安装的, 由系统的软件包管理器卸载。"
                          "继续后系统可能要求输入管理员密码, 然后运行:\n\n%1\n\n是否继续卸载?")
        .arg(command.join(QLatin1Char(' ')));
}

// Only an administrator can remove a package: a user outside sudoers cannot run the command, so the
// text says who must, and gives the command for the one who can.
QString RemoverWnd::ManualRemovalText(const QString& manualCommand) {
    return QStringLiteral("Zubri压缩打包软件是用软件包(zubri)安装的, 要由系统的软件包管理器卸载, 这需要管理员权限。"
                          "这里无法请求管理员权限: 请管理员卸载软件包 zubri, 例如在终端中运行以下命令:\n\n%1")
        .arg(manualCommand);
}

QString RemoverWnd::NotRemovedText(int exitCode, const QString& manualCommand) {
    // pkexec answers 126 when the password was not given, 127 when no one could be asked.
    const QString reason = exitCode == 126 || exitCode == 127
                               ? QStringLiteral("没有得到管理员授权")
                               : QStringLiteral("软件包管理器没有完成卸载(退出码 %1)").arg(exitCode);
    return QStringLiteral("没有卸载Zubri压缩打包软件: %1。卸载软件包需要管理员权限: "
                          "请管理员卸载软件包 zubri, 例如在终端中运行以下命令:\n\n%2")
        .arg(reason, manualCommand);
}

QFont RemoverWnd::TextFont() {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("宋体"), QStringLiteral("SimSun")} + ChineseFallbackFamilies());
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

RemoverWnd::RemoverWnd(std::function<void()> removal, QWidget* parent)
    : QWidget(parent), removal_(std::move(removal)) {
    setObjectName(QStringLiteral("Remover"));
    setWindowTitle(kTitle);
    setWindowIcon(QIcon(QStringLiteral(":/zubri/zubri.svg")));
    resize(kClientSize);

    const QFont font = TextFont();
    description_ = new QLabel(kDescription, this);
    description_->setObjectName(QStringLiteral("description"));
    description_->setGeometry(20, 20, 600, 36);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description_->setWordWrap(true);
    description_->setFont(font);

    uninstallButton_ = new QPushButton(QString::fromUtf8(zubri::remover::kUninstallButtonText), this);
    uninstallButton_->setObjectName(QStringLiteral("uninstallButton"));
    uninstallButton_->setGeometry(kButtonsLeft, 66, kButtonWidth, 35);
    uninstallButton_->setFont(font);
    uninstallButton_->setAutoDefault(false);

    keepButton_ = new QPushButton(QString::fromUtf8(zubri::remover::kKeepButtonText), this);
    keepButton_->setObjectName(QStringLiteral("keepButton"));
    keepButton_->setGeometry(kButtonsLeft + kButtonWidth + kButtonGap, 66, kButtonWidth, 35);
    keepButton_->setFont(font);
    keepButton_->setAutoDefault(false);

    connect(uninstallButton_, &QPushButton::clicked, this, [this] { OnCommand(kUninstallId); });
    connect(keepButton_, &QPushButton::clicked, this, [this] { OnCommand(kKeepId); });
}

void RemoverWnd::UsePackageManager(const QStringList& command, const QString& manualCommand) {
    packageManager_ = PackageManager{command, manualCommand};
}

// The client area keeps the template's: the window manager's frame comes around it, as on Windows, so
// no empty band is left below the buttons whatever the frame's size.
void RemoverWnd::ShowCentred() {
    setFixedSize(kClientSize);
    show();
    Centre();
    raise();
}

void RemoverWnd::Centre() {
    const QScreen* desktop = screen();
    if (desktop == nullptr) return;
    const QRect area = desktop->geometry();
    const QSize outer = frameGeometry().size();
    const auto position =
        zubri::remover::CentredPosition(area.width(), area.height(), outer.width(), outer.height());
    move(area.x() + position.x, area.y() + position.y);
}

QPushButton* RemoverWnd::CommandButton(int id) const {
    if (id == kUninstallId) return uninstallButton_;
    if (id == kKeepId) return keepButton_;
    return nullptr;
}

void RemoverWnd::OnCommand(int id) {
    if (id == kKeepId) {
        emit Finished(0);
        return;
    }
    if (id != kUninstallId) return;

    if (packageManager_) {
        RemovePackage();
        return;
    }
    setEnabled(false);
    if (removal_) removal_();
    ShowBox("farewell", kFarewellCaption, kFarewellText, QMessageBox::Ok);
    emit Finished(0);
}

// The package manager removes a packaged installation; the farewell follows only when it has.
void RemoverWnd::RemovePackage() {
    if (packageManager_->command.isEmpty()) {
        ShowBox("manualRemoval", kPackageCaption, ManualRemovalText(packageManager_->manualCommand), QMessageBox::Ok);
        emit Finished(0);
        return;
    }
    if (ShowBox("packageQuestion", kPackageCaption, PackageQuestion(packageManager_->command),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    setEnabled(false);
    const int exitCode = RunPackageManager();
    if (exitCode != 0) {
        ShowBox("notRemoved", kPackageCaption, NotRemovedText(exitCode, packageManager_->manualCommand),
                QMessageBox::Ok);
        emit Finished(1);
        return;
    }
    ShowBox("farewell", kFarewellCaption, kFarewellText, QMessageBox::Ok);
    emit Finished(0);
}

// Runs the command while the window goes on painting (the password dialog of the desktop's polkit
// agent may stand over it); its exit code, or 127 when it could not be started or crashed.
int RemoverWnd::RunPackageManager() {
    QProcess process;
    QEventLoop loop;
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) loop.quit();
    });
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    const QStringList& command = packageManager_->command;
    process.start(command.front(), command.mid(1));
    if (process.state() != QProcess::NotRunning) loop.exec();
    if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit) return 127;
    return process.exitCode();
}

// A message box with Chinese buttons whatever Qt's translations; the first of several buttons is the
// default.
QMessageBox::StandardButton RemoverWnd::ShowBox(const char* name, const QString& caption, const QString& text,
                                                QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, buttons);
    box.setObjectName(QLatin1String(name));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);   // a command shown can be copied
    const std::pair<QMessageBox::StandardButton, const char*> chinese[] = {
        {QMessageBox::Ok, "确定"}, {QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}};
    for (const auto& [button, label] : chinese)
        if (QAbstractButton* shown = box.button(button)) shown->setText(QString::fromUtf8(label));
    if (buttons.testFlag(QMessageBox::Yes)) box.setDefaultButton(QMessageBox::Yes);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
