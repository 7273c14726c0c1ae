// Showing folders in the file manager over a private session bus: the file manager's ShowFolders
// call when one answers, the folders' file: addresses when none does.
#include "platform/qt/FileManager.h"
#include "tests/support/qt/PrivateSessionBus.h"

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
        PrivateSessionBus bus;
        QVERIFY(bus.Started());
        UrlSink sink({"file"});

        zubri::ShowFoldersInFileManager({"/in/照片", "/other"});   // nobody on the bus answers
        QTRY_COMPARE(sink.opened, (QList<QUrl>{QUrl::fromLocalFile("/in/照片"), QUrl::fromLocalFile("/other")}));

        FakeFileManager fileManager;
        QVERIFY(bus.Publish(fileManager));
        sink.opened.clear();
        zubri::ShowFoldersInFileManager({"/in/照片"});
        QTRY_COMPARE(fileManager.shownFolders, QStringList{"file:///in/%E7%85%A7%E7%89%87"});
        QVERIFY(sink.opened.isEmpty());
    }
};

QTEST_MAIN(FileManagerTest)
#include "FileManagerTest.moc"
