// Showing folders in the file manager over a private session bus: the file manager's ShowFolders
// call when one answers, the folders' file: addresses when none does.
#include "platform/qt/FileManager.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

namespace {

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowFolders(const QStringList& uris, const QString&) { shown.append(uris); }
};

class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

} // namespace

class FileManagerTest : public QObject {
    Q_OBJECT
private slots:
    void showsFoldersThroughTheFileManager()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed (scripts/setup.sh installs it)");
        QProcess bus;
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        QVERIFY(bus.waitForReadyRead(10000));
        const QByteArray address = bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        UrlSink sink;
        QDesktopServices::setUrlHandler("file", &sink, "Open");

        zubri::ShowFoldersInFileManager({"/in/照片", "/other"});   // nobody on the bus answers
        QTRY_COMPARE(sink.opened, (QList<QUrl>{QUrl::fromLocalFile("/in/照片"), QUrl::fromLocalFile("/other")}));

        FakeFileManager fileManager;
        QDBusConnection other = QDBusConnection::connectToBus(QString::fromLatin1(address), "fileManager");
        QVERIFY(other.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
        QVERIFY(other.registerService("org.freedesktop.FileManager1"));
        sink.opened.clear();
        zubri::ShowFoldersInFileManager({"/in/照片"});
        QTRY_COMPARE(fileManager.shown, QStringList{"file:///in/%E7%85%A7%E7%89%87"});
        QVERIFY(sink.opened.isEmpty());

        QDesktopServices::unsetUrlHandler("file");
        QDBusConnection::disconnectFromBus("fileManager");
        bus.kill();
        bus.waitForFinished();
    }
};

QTEST_MAIN(FileManagerTest)
#include "FileManagerTest.moc"
