// How a job ends in the Unpacker window, headless with its real web view: Esc and the close box stop a
// running job and close the window whatever has the focus, the page included; the end message comes
// before the file manager; and a chooser leaves nothing in the user's configuration.
#include "TestSupport.h"

#include "unpacker/AdPageView.h"
#include "unpacker/Desktop.h"
#include "unpacker/UnpackerApp.h"
#include "unpacker/UnpackerDlg.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QtTest>

#include <fstream>
#include <memory>

using namespace zubri;
using namespace zubri::test;

namespace {

// The user's configuration folder of this test program, empty when it starts.
QTemporaryDir* configFolder = nullptr;

void Touch(const QString& path)
{
    std::ofstream(path.toStdString()) << "x";
}

// Every file below folder, as paths relative to it.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    return files;
}

} // namespace

class UnpackerJobEndTest : public QObject {
    Q_OBJECT
private slots:
    // A job runs until it is cancelled; the window is closed by Esc where the focus is, or by its
    // close box. Once the start buttons are disabled the focus falls into the web view, whose page
    // takes the keys first.
    void closingStopsTheJobWhateverHasTheFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc in the page") << "escInPage";
        QTest::newRow("Esc where the focus fell") << "escAtFocus";
        QTest::newRow("close box") << "closeBox";
    }
    void closingStopsTheJobWhateverHasTheFocus()
    {
        QFETCH(QString, how);
        QTemporaryDir folder;
        Touch(folder.filePath("a.zub"));
        TestWebServer server;
        ScriptedDesktop desktop;
        RecordingEngine engine;
        UnpackerDlg dialog({}, SettingsFor(server.Base()), desktop, engine);
        dialog.open();   // modal, as the program runs it
        QWebEnginePage* page = dialog.Browser().page();
        QVERIFY(WaitUntil([&] { return page->url() == QUrl(server.Base() + "/gg/A.php") && !page->isLoading(); }));

        std::atomic<bool> stopped{false};
        engine.workerScript = [&](const UnpackJob& job, std::atomic<bool>& cancelled) {
            for (int i = 0; !cancelled; ++i) job.observer->OnProgress(i % 100);
            stopped = true;
            job.observer->OnJobEnded(UnpackResult{});
        };
        desktop.archiveChoices << QStringList{folder.filePath("a.zub")};
        QPushButton* files = dialog.CommandButton(ExtractCommand::Files);
        files->setFocus();
        QTest::keyClick(files, Qt::Key_Space);   // pressed from the keyboard: the focus was on it
        QVERIFY(WaitUntil([&] { return dialog.IsJobRunning() && !files->isEnabled(); }));

        if (how == "escInPage") {
            dialog.Browser().setFocus();
            QWidget* view = dialog.Browser().focusProxy() ? dialog.Browser().focusProxy() : &dialog.Browser();
            QVERIFY2(WaitUntil([&] { return QApplication::focusWidget() == view; }), "waited for the page's focus");
            QTest::keyClick(view, Qt::Key_Escape);
        } else if (how == "escAtFocus") {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            QTest::keyClick(focus, Qt::Key_Escape);
        } else {
            QVERIFY(dialog.close());
        }
        QVERIFY2(WaitUntil([&] { return !dialog.isVisible(); }), "waited for the window to close");
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(stopped);
    }

    // A job with something to say: the message first, then the folder, which the message's
    // "打开文件夹" may already have shown.
    void theMessageComesBeforeTheFileManager_data()
    {
        QTest::addColumn<bool>("pressOpenFolder");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("OK") << false << QStringList{"report", "folder"};
        QTest::newRow("打开文件夹") << true << QStringList{"report", "folder"};
    }
    void theMessageComesBeforeTheFileManager()
    {
        QFETCH(bool, pressOpenFolder);
        QFETCH(QStringList, shown);
        QTemporaryDir folder;
        Touch(folder.filePath("a.zub"));
        ScriptedDesktop desktop;
        desktop.pressOpenFolder = pressOpenFolder;
        RecordingEngine engine;
        UnpackerDlg dialog({}, SettingsFor(UnusedServerBase()), desktop, engine);
        dialog.show();
        const std::string into = folder.path().toStdString() + "/";
        engine.workerScript = [&](const UnpackJob& job, std::atomic<bool>&) {
            job.observer->OnJobComplete(100, job.openFolderWhenDone, into);
            UnpackResult result;
            result.filesExtracted = 1;
            result.issues.push_back({job.archives[0], "b.txt", UnpackIssueKind::DataDamaged, {}});
            job.observer->OnJobEnded(result);
        };
        desktop.archiveChoices << QStringList{folder.filePath("a.zub")};
        QSignalSpy ended(&dialog, &UnpackerDlg::JobEnded);
        dialog.CommandButton(ExtractCommand::Files)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(desktop.shown, shown);
        QCOMPARE(desktop.openedFolders.size(), 1);   // by the message's button or after it, not both
        QCOMPARE(QDir::cleanPath(desktop.openedFolders[0]), folder.path());
        QVERIFY(desktop.reports[0].warning);
    }

    // The choosers as the program shows them: whatever they remember stays off the disk.
    void choosersLeaveNoSettings()
    {
        for (int round = 0; round < 2; ++round) {
            QTimer::singleShot(0, [] {
                QVERIFY(WaitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }));
                auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                chooser->setDirectory(QDir::tempPath());
                chooser->reject();
            });
            UnpackerDesktop desktop;
            if (round == 0)
                QVERIFY(desktop.ChooseArchives(nullptr).isEmpty());
            else
                QVERIFY(desktop.ChooseFolder(nullptr).isEmpty());
        }
        QCOMPARE(FilesBelow(configFolder->path()), QStringList{});
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir config;
    configFolder = &config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    PrepareHeadless();
    QApplication application(argc, argv);
    UnpackerApp::PrepareApplication(application);   // as the program does
    UnpackerJobEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UnpackerJobEndTest.moc"
