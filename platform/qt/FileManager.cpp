#include "platform/qt/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace zubri {
namespace {

void OpenFolderUrls(const QStringList& folders)
{
    for (const QString& folder : folders) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

void ShowFoldersInFileManager(const QStringList& folders)
{
    if (folders.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolderUrls(folders);
        return;
    }
    QStringList uris;
    for (const QString& folder : folders) uris << QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folders](QDBusPendingCallWatcher* done) {
        if (QDBusPendingReply<>(*done).isError()) OpenFolderUrls(folders);
        done->deleteLater();
    });
}

} // namespace zubri
