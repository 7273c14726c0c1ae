// Showing folders in the file manager over a private session bus: the file manager's ShowFolders
// call when one answers, the folders' file: addresses when none does; and whether there is one.
#include "platform/qt/FileManager.h"
#include "tests/support/qt/PrivateSessionBus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using zubri::testing::FakeFileManager;
using zubri::testing::PrivateSessionBus;
using zubri::testing::UrlSink;

class FileManagerTest : public QObject {
    Q_OBJECT
private slots:
    void showsFoldersThroughTheFileManager()
    {
        if (PrivateSessionBus::DaemonPath().isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/setup.sh installs it)");
        // Whether a folder can be shown at all: a file manager on the bus, or an application the
        // desktop opens folders with. A file manager installed on the machine puts its D-Bus service
        // into the data folders, as this stand-in does: the private bus must not start it.
        QTemporaryDir xdg;
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            qputenv(name, xdg.path().toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        QDir(xdg.path()).mkpath("dbus-1/services");
        QFile service(xdg.filePath("dbus-1/services/org.freedesktop.FileManager1.service"));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=/bin/true\n");
        service.close();
        // One private bus per test program: the session bus stays.
        PrivateSessionBus bus;
        QVERIFY(bus.Started());
        UrlSink sink({"file"});
        QVERIFY(!zubri::CanShowFolders());
        QDir(xdg.path()).mkpath("applications");
        QFile entry(xdg.filePath("applications/files.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\nMimeType=inode/directory;\n");
        entry.close();
        QFile defaults(xdg.filePath("mimeapps.list"));
        QVERIFY(defaults.open(QIODevice::WriteOnly));
        defaults.write("[Default Applications]\ninode/directory=files.desktop\n");
        defaults.close();
        QVERIFY(zubri::CanShowFolders());
        QVERIFY(QFile::remove(defaults.fileName()));
        QVERIFY(QFile::remove(entry.fileName()));
        QVERIFY(!zubri::CanShowFolders());

        zubri::ShowFoldersInFileManager({"/in/照片", "/other"});   // nobody on the bus answers
        QTRY_COMPARE(sink.opened, (QList<QUrl>{QUrl::fromLocalFile("/in/照片"), QUrl::fromLocalFile("/other")}));

        FakeFileManager fileManager;
        QVERIFY(bus.Publish(fileManager));
        sink.opened.clear();
        zubri::ShowFoldersInFileManager({"/in/照片"});
        QTRY_COMPARE(fileManager.shownFolders, QStringList{"file:///in/%E7%85%A7%E7%89%87"});
        QVERIFY(sink.opened.isEmpty());
        QVERIFY(zubri::CanShowFolders());
    }
};

QTEST_MAIN(FileManagerTest)
#include "FileManagerTest.moc"
