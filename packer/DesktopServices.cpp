/*
 * Connects the Packer window's service interfaces to Qt dialogs, message boxes and the desktop.
 * The choosers and boxes are modal: they block until the user answers, and a cancelled chooser
 * comes back as an empty optional. The shell calls return nothing to the caller. Showing a file
 * goes over D-Bus and falls back to opening its folder, either at once when there is no session
 * bus or later when the reply is an error.
 */
#include "packer/DesktopServices.h"

#include "platform/qt/Choosers.h"
#include "platform/qt/MessageBoxes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QMessageBox>
#include <QUrl>

namespace zubri {
namespace {

void OpenFolderUrl(const QString& folderPath)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folderPath));
}

} // namespace

std::optional<QStringList> QtChoosers::ChooseFiles(QWidget* owner, const QString& title, const QString& filter)
{
    QFileDialog dialog(owner, title, QString(), filter);
    ListInDefaultLocale(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The filter's label is shown without its pattern list, which may be wider than the label says.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles();
}

std::optional<QString> QtChoosers::ChooseSavePath(QWidget* owner, const QString& title, const QString& filter,
                                                   const QString& defaultSuffix, const QString& proposedPath)
{
    // Replacing an existing archive is asked about by the packing job itself.
    const QString confirmed = ChooseSaveFile(owner, title, filter, defaultSuffix, proposedPath);
    if (confirmed.isEmpty()) return std::nullopt;
    return confirmed;
}

std::optional<ChosenFolder> QtChoosers::ChooseFolder(QWidget* owner, const QString& title)
{
    const QString path = ChooseExistingFolder(owner, title);
    if (path.isEmpty()) return std::nullopt;
    // Cleaning drops a trailing slash, which would leave fileName() empty: "/data/docs/" becomes
    // "/data/docs" with the name "docs". For the root folder the name stays empty.
    const QString cleaned = QDir::cleanPath(path);
    return ChosenFolder{cleaned, QFileInfo(cleaned).fileName()};
}

void QtMessageBoxes::ShowMessage(QWidget* owner, const QString& text, const QString& caption, MessageKind kind)
{
    QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information, caption, text,
                    QMessageBox::Ok, owner);
    WidenForCaption(box);
    box.exec();
}

bool QtMessageBoxes::AskYesNo(QWidget* owner, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Enter answers Yes. Escape or closing the box counts as No, the box's one button with the No
    // role, so the result is then false.
    box.setDefaultButton(QMessageBox::Yes);
    WidenForCaption(box);
    return box.exec() == QMessageBox::Yes;
}

bool QtMessageBoxes::AskChoice(QWidget* owner, const QString& text, const QString& caption, const QString& first,
                               const QString& second)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
    QPushButton* firstButton = box.addButton(first, QMessageBox::AcceptRole);
    QPushButton* secondButton = box.addButton(second, QMessageBox::RejectRole);
    box.setDefaultButton(firstButton);
    // With custom buttons the escape button is named explicitly, so closing the box counts as the
    // second choice and returns false.
    box.setEscapeButton(secondButton);
    WidenForCaption(box);
    box.exec();
    // The value exec() returns is opaque for custom buttons, so the clicked button itself is
    // compared.
    return box.clickedButton() == firstButton;
}

void DesktopShell::ShowInFileManager(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolderUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, left empty here. Full encoding turns a
    // space in the path into %20, as a URI needs.
    call << QStringList{QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The reply arrives through the event loop after this method has returned, so the lambda holds
    // its own copy of the folder. The watcher has no parent and must delete itself; deleteLater
    // does so once its signal has been handled.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* done) {
        if (QDBusPendingReply<>(*done).isError()) OpenFolderUrl(folder);
        done->deleteLater();
    });
}

void DesktopShell::OpenFolder(const QString& folderPath)
{
    OpenFolderUrl(folderPath);
}

void DesktopShell::OpenUrl(const QString& url)
{
    // The text is parsed as a URL with its own scheme, unlike the folder paths, which go through
    // fromLocalFile.
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace zubri
