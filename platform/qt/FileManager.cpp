/*
 * Sends folders to the desktop's file manager by an asynchronous D-Bus call and falls back to
 * opening each one as a local URL, either at once when there is no session bus or later when the
 * reply is an error. The separate availability check asks the bus first and runs xdg-mime only if
 * no service is found there, so it can block while sending does not. The fallback's own results
 * are not looked at.
 */
#include "platform/qt/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace zubri {
namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

void OpenFolderUrls(const QStringList& folders)
{
    for (const QString& folder : folders) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool FileManagerOnTheBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* busInterface = bus.isConnected() ? bus.interface() : nullptr;
    if (busInterface == nullptr) return false;
    if (busInterface->isServiceRegistered(kFileManagerService)) return true;
    const QDBusReply<QStringList> activatable = busInterface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kFileManagerService);
}

// What xdg-open hands a folder to.
bool FolderApplication()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    // False also when xdg-mime could not be started, which then counts as no application. A hung
    // one blocks the caller for five seconds before it is killed.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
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
        kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    // ShowFolders takes the list of addresses and a startup id, which is left empty here.
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The list is captured by value because the reply arrives after this function has returned.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folders](QDBusPendingCallWatcher* done) {
        if (QDBusPendingReply<>(*done).isError()) OpenFolderUrls(folders);
        done->deleteLater();
    });
}

bool CanShowFolders()
{
    return FileManagerOnTheBus() || FolderApplication();
}

} // namespace zubri
