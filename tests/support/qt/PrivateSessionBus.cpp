#include "tests/support/qt/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace zubri::testing {
namespace {

constexpr char kFileManagerConnection[] = "fileManager";
constexpr int kDaemonStartMs = 10000;

// A session bus whose only service folder is the test's own: the system's session configuration
// would also let the bus start every service installed on the machine (a file manager's
// org.freedesktop.FileManager1 among them), and the test would depend on what else is installed.
QByteArray BusConfiguration(const QString& socketFolder, const QString& serviceFolder)
{
    const auto escaped = [](const QString& path) { return path.toHtmlEscaped().toUtf8(); };
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" + escaped(socketFolder) + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" + escaped(serviceFolder) + "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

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
    // Its socket, configuration and service folder go in a folder of the test's own, which goes with it.
    if (!folder_.isValid() || !QDir(folder_.path()).mkdir("services")) return;
    QFile configuration(folder_.filePath("session.conf"));
    if (!configuration.open(QIODevice::WriteOnly) ||
        configuration.write(BusConfiguration(folder_.path(), ServiceFolder())) < 0 || !configuration.flush())
        return;
    configuration.close();
    daemon_.start(daemon, {"--config-file=" + configuration.fileName(), "--nofork", "--print-address=1"});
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

QString PrivateSessionBus::ServiceFolder() const
{
    return folder_.filePath("services");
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
