#include "tests/support/qt/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QStandardPaths>

namespace zubri::testing {
namespace {

constexpr char kFileManagerConnection[] = "fileManager";
constexpr int kDaemonStartMs = 10000;

} // namespace

UrlSink::UrlSink(const QStringList& schemes) : schemes_(schemes)
{
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "Open");
}

UrlSink::~UrlSink()
{
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

QString PrivateSessionBus::DaemonPath()
{
    return QStandardPaths::findExecutable("dbus-daemon");
}

PrivateSessionBus::PrivateSessionBus()
{
    const QString daemon = DaemonPath();
    if (daemon.isEmpty()) return;
    // Its socket goes in a folder of the test's own, which goes with it.
    if (!socketFolder_.isValid()) return;
    daemon_.start(daemon, {"--session", "--nofork", "--print-address=1",
                           "--address=unix:dir=" + socketFolder_.path()});
    if (!daemon_.waitForReadyRead(kDaemonStartMs)) return;
    address_ = QString::fromLatin1(daemon_.readLine().trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLatin1());
}

PrivateSessionBus::~PrivateSessionBus()
{
    QDBusConnection::disconnectFromBus(kFileManagerConnection);
    // Asked to end, the daemon removes its socket; killed, it would leave it behind.
    daemon_.terminate();
    if (!daemon_.waitForFinished(kDaemonStartMs)) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

bool PrivateSessionBus::Started() const
{
    return !address_.isEmpty() && QDBusConnection::sessionBus().isConnected();
}

bool PrivateSessionBus::Publish(FakeFileManager& fileManager)
{
    QDBusConnection connection = QDBusConnection::connectToBus(address_, kFileManagerConnection);
    return connection.registerObject("/org/freedesktop/FileManager1", &fileManager,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService("org.freedesktop.FileManager1");
}

} // namespace zubri::testing
