// The Unpacker window with the real extraction engine over archives made by the Packer's engine: the
// command-line start, later jobs, an unreadable archive, closing during a job, and the program itself
// started the way a file manager starts it.
#include "TestSupport.h"

#include "packer/PackEngine.h"
#include "unpacker/AdPagePanel.h"
#include "unpacker/CommandLine.h"
#include "unpacker/UnpackEngineAccess.h"
#include "unpacker/UnpackerDlg.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <thread>

using namespace zubri;
using namespace zubri::test;

namespace {

void WriteFile(const QString& path, const std::string& content)
{
    QDir().mkpath(QFileInfo(path).path());
    std::ofstream(path.toStdString(), std::ios::binary) << content;
}

QString ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// Packs the inputs (full paths in one folder) into one archive, as the Packer does.
bool Pack(const QStringList& inputs, const QString& archive, int32_t adPageId, int32_t userId)
{
    PackJob job;
    job.mode = kModeSingleArchive;
    for (const QString& input : inputs) job.inputs.push_back(input.toStdString());
    job.outputPath = archive.toStdString();
    job.baseFolder = QFileInfo(inputs.front()).path().toStdString() + "/";
    job.adPageId = adPageId;
    job.userId = userId;
    const PackResult result = RunPackJob(job);
    return result.WroteEverything();
}

// Every path below a folder, relative, sorted.
QStringList Listing(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) paths << QDir(folder).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

struct Window {
    ScriptedDesktop desktop;
    UnpackEngineAccess engine;
    std::unique_ptr<UnpackerDlg> dialog;
    QList<QUrl> navigations;

    Window(const QString& base, const std::vector<std::string>& startArchives)
    {
        dialog = std::make_unique<UnpackerDlg>(startArchives, SettingsFor(base), desktop, engine);
        QObject::connect(&dialog->AdPanel(), &AdPagePanel::Navigated,
                         [this](const QUrl& url) { navigations << url; });
        dialog->show();
    }
    QPushButton* Button(ExtractCommand command) { return dialog->CommandButton(command); }
    QString PercentText() { return dialog->PercentText()->text(); }
    int Progress() { return dialog->ProgressBar()->value(); }
};

} // namespace

class UnpackerEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void commandLineJobThenLaterJobs()
    {
        QTemporaryDir root;
        const QString source = root.filePath("src");
        WriteFile(source + "/photos/a.txt", "第一个文件");
        WriteFile(source + "/photos/sub/b.txt", std::string(300000, 'b'));
        WriteFile(source + "/other.txt", "other");
        QDir().mkpath(root.filePath("in"));
        QDir().mkpath(root.filePath("later"));
        const QString archive = root.filePath("in/photos.zub");
        const QString later = root.filePath("later/other.zub");
        const QString notAnArchive = root.filePath("later/notes.zub");
        QVERIFY(Pack({source + "/photos"}, archive, 8, 6));
        QVERIFY(Pack({source + "/other.txt"}, later, 8, 7));
        WriteFile(notAnArchive, "RAIX and then nothing of an archive");

        // Opened from the file manager: Unpacker <archive>.
        TestWebServer server;
        const std::vector<std::string> line = ArchivesFromArguments("/opt/zubri/Unpacker", {archive.toStdString()}, "/");
        QElapsedTimer sinceOpened;
        sinceOpened.start();
        Window window(server.Base(), line);
        QSignalSpy ended(window.dialog.get(), &UnpackerDlg::JobEnded);
        QVERIFY(window.dialog->IsJobRunning() == false && !window.Button(ExtractCommand::Files)->isEnabled());
        QVERIFY(ended.wait(kPatienceMs));
        QVERIFY2(sinceOpened.elapsed() >= 950, qPrintable(QString::number(sinceOpened.elapsed())));
        QCOMPARE(ReadFile(root.filePath("in/photos/a.txt")), QStringLiteral("第一个文件"));
        QCOMPARE(QFileInfo(root.filePath("in/photos/sub/b.txt")).size(), 300000);
        QCOMPARE(window.PercentText(), QStringLiteral("解包完成"));
        QVERIFY(window.Button(ExtractCommand::Files)->isEnabled());
        QVERIFY(window.desktop.openedFolders.isEmpty());   // a command-line job does not open its folder ...
        QVERIFY(window.desktop.messages.isEmpty());
        QCOMPARE(window.desktop.reports.size(), 1);          // ... but says where the files are
        QVERIFY2(window.desktop.reports[0].message.contains("文件在: " + root.filePath("in")),
                 qPrintable(window.desktop.reports[0].message));
        QCOMPARE(window.desktop.reports[0].folders, QStringList{root.filePath("in")});
        QVERIFY(server.WaitForRequest("/gg/8.php?yhid=6"));
        QCOMPARE(server.Requests(), (QStringList{"/gg/A.php", "/gg/8.php?yhid=6"}));

        // A later job of the same window opens its folder; the same ad page ID does not navigate.
        window.desktop.archiveChoices << QStringList{later};
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(ReadFile(root.filePath("later/other.txt")), QStringLiteral("other"));
        QCOMPARE(window.desktop.openedFolders, QStringList{root.filePath("later") + "/"});
        QCOMPARE(window.PercentText(), QStringLiteral("解包完成"));
        QCOMPARE(window.desktop.reports.size(), 1);   // the folder opened: nothing more to say

        // The same archive again: nothing is replaced, and the status and the message both say so.
        window.desktop.archiveChoices << QStringList{later};
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(window.PercentText(), QStringLiteral("未解出新文件"));
        QCOMPARE(window.desktop.reports.size(), 2);
        QVERIFY2(window.desktop.reports[1].message.startsWith("没有解出新的文件"),
                 qPrintable(window.desktop.reports[1].message));
        QVERIFY2(window.desktop.reports[1].message.contains("1 个文件已存在, 保持原样未覆盖"),
                 qPrintable(window.desktop.reports[1].message));
        QVERIFY(window.desktop.reports[1].warning);   // not the information that all is done
        QVERIFY(window.dialog->grab().save(ArtifactPath("unpacker-same-archive-again.png")));

        // A file without the signature: nothing created, no navigation, and the user is told.
        window.desktop.archiveChoices << QStringList{notAnArchive};
        window.Button(ExtractCommand::FilesToNewFolders)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(window.PercentText(), QStringLiteral("解包未完成"));
        QCOMPARE(window.Progress(), 0);   // nothing of it was extracted
        QCOMPARE(window.desktop.reports.size(), 3);
        QVERIFY2(window.desktop.reports[2].message.startsWith(notAnArchive + " 不是Zubri压缩包"),
                 qPrintable(window.desktop.reports[2].message));
        QVERIFY(window.desktop.reports[2].folders.isEmpty());
        QVERIFY(!QFileInfo::exists(root.filePath("later/notes")) ||
                QDir(root.filePath("later/notes")).isEmpty());
        Pause(300);
        QCOMPARE(window.navigations.size(), 2);
        QCOMPARE(window.dialog->AdPanel().HeaderReads(), 6);
        QCOMPARE(server.Requests().size(), 2);
    }

    // A job that extracted nothing, or not all, never ends with a full bar beside "解包未完成": a text
    // file given on the command line, and a damaged archive.
    void incompleteJobsDoNotFillTheBar()
    {
        QTemporaryDir root;
        WriteFile(root.filePath("in/notes.txt"), "just some text, no archive");
        WriteFile(root.filePath("src/big.txt"), std::string(400000, 'b') + std::string(400000, 'c'));
        const QString damaged = root.filePath("in/damaged.zub");
        QVERIFY(Pack({root.filePath("src/big.txt")}, damaged, 8, 6));
        {
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 middle = file.size() / 2;
            file.seek(middle);
            QByteArray bytes = file.read(64);
            for (char& byte : bytes) byte = static_cast<char>(byte ^ 0x5a);
            file.seek(middle);
            file.write(bytes);
        }

        Window window(UnusedServerBase(),
                      ArchivesFromArguments("/opt/zubri/Unpacker", {root.filePath("in/notes.txt").toStdString()}, "/"));
        QSignalSpy ended(window.dialog.get(), &UnpackerDlg::JobEnded);
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(window.PercentText(), QStringLiteral("解包未完成"));
        QCOMPARE(window.Progress(), 0);
        QCOMPARE(window.desktop.reports.size(), 1);
        QVERIFY(window.desktop.reports[0].warning);
        QVERIFY(window.dialog->grab().save(ArtifactPath("unpacker-text-file-on-command-line.png")));

        window.desktop.archiveChoices << QStringList{damaged};
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(window.PercentText(), QStringLiteral("解包未完成"));
        QVERIFY2(window.Progress() < 100, qPrintable(QString::number(window.Progress())));
        QCOMPARE(window.desktop.reports.size(), 2);
        QVERIFY2(window.desktop.reports[1].message.contains("big.txt"), qPrintable(window.desktop.reports[1].message));
        QVERIFY(!QFileInfo::exists(root.filePath("in/big.txt")));
        QVERIFY(window.dialog->grab().save(ArtifactPath("unpacker-damaged-archive.png")));
    }

    // Archives of two folders opened at once (the desktop entry's %F): one job, each archive into the
    // folder that holds it, and every header seen by the ad page panel.
    void severalArchivesOnTheCommandLine()
    {
        QTemporaryDir root;
        WriteFile(root.filePath("src/a.txt"), "a");
        WriteFile(root.filePath("src/b.txt"), "b");
        QDir().mkpath(root.filePath("one"));
        QDir().mkpath(root.filePath("two"));
        QVERIFY(Pack({root.filePath("src/a.txt")}, root.filePath("one/a.zub"), 8, 6));
        QVERIFY(Pack({root.filePath("src/b.txt")}, root.filePath("two/b.zub"), 9, 6));

        TestWebServer server;
        Window window(server.Base(), ArchivesFromArguments("/opt/zubri/Unpacker",
                                                           {root.filePath("one/a.zub").toStdString(),
                                                            root.filePath("two/b.zub").toStdString()},
                                                           "/"));
        QSignalSpy ended(window.dialog.get(), &UnpackerDlg::JobEnded);
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(ReadFile(root.filePath("one/a.txt")), QStringLiteral("a"));
        QCOMPARE(ReadFile(root.filePath("two/b.txt")), QStringLiteral("b"));
        QCOMPARE(window.PercentText(), QStringLiteral("解包完成"));
        QCOMPARE(window.desktop.reports.size(), 1);
        QCOMPARE(window.desktop.reports[0].folders, (QStringList{root.filePath("one"), root.filePath("two")}));
        QCOMPARE(window.dialog->AdPanel().HeaderReads(), 4);
        QVERIFY(server.WaitForRequest("/gg/9.php?yhid=6"));
    }

    // An archive on the command line whose folder is gone: the refusal is shown once, and the
    // commands come back.
    void commandLineArchiveInAMissingFolder()
    {
        QTemporaryDir root;
        const std::string archive = root.filePath("gone/photos.zub").toStdString();
        Window window(UnusedServerBase(),
                      ArchivesFromArguments("/opt/zubri/Unpacker", {archive}, "/"));
        QVERIFY(WaitUntil([&] { return !window.desktop.messages.isEmpty(); }));
        QCOMPARE(window.desktop.messages, QStringList{"当前所选择的目录不存在,请重新选择目录!"});
        QVERIFY(window.Button(ExtractCommand::Files)->isEnabled());
        Pause(1100);
        QCOMPARE(window.desktop.messages.size(), 1);
    }

    // The window closes while the worker waits for it to show a report: the job is cancelled, the
    // file being written is dropped, and neither side waits for the other.
    void closingDuringARealJob()
    {
        QTemporaryDir root;
        WriteFile(root.filePath("src/big.bin"), std::string(12u << 20, 'z'));
        QDir().mkpath(root.filePath("in"));
        const QString archive = root.filePath("in/big.zub");
        QVERIFY(Pack({root.filePath("src/big.bin")}, archive, 8, 6));

        Window window(UnusedServerBase(), {});
        // One decoder: it waits with the report of its first step. Several would finish the file
        // without waiting for the window, and the job could be complete before the close.
        window.dialog->Job().decoders = 1;
        window.desktop.archiveChoices << QStringList{archive};
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(window.dialog->IsJobRunning());
        // The window's thread stays busy: the worker decodes its first step and then waits to report.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        QElapsedTimer closing;
        closing.start();
        window.dialog->reject();
        // Without the cancel the window would wait for the whole 12 MiB; a bound far above a prompt close
        // keeps a busy machine from failing the test.
        QVERIFY2(closing.elapsed() < 10000, qPrintable(QStringLiteral("closing took %1 ms").arg(closing.elapsed())));
        QVERIFY(window.engine.LastRun() && window.engine.LastRun()->result.cancelled);
        QCOMPARE(Listing(root.filePath("in")), QStringList{"big.zub"});
    }

    // The program, started as a file manager starts it, extracts the archive by itself. The server
    // address of the build does not resolve here, so the local page is what it shows meanwhile.
    void programOpensTheArchiveItIsGiven()
    {
        QTemporaryDir root;
        WriteFile(root.filePath("src/hello.txt"), "你好");
        QDir().mkpath(root.filePath("in"));
        const QString archive = root.filePath("in/hello.zub");
        QVERIFY(Pack({root.filePath("src/hello.txt")}, archive, 8, 6));

        QProcess program;
        program.setProgram(QStringLiteral(UNPACKER_PROGRAM));
        program.setArguments({archive});
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start();
        QVERIFY(program.waitForStarted(kPatienceMs));
        const bool extracted =
            WaitUntil([&] { return ReadFile(root.filePath("in/hello.txt")) == QStringLiteral("你好"); });
        const bool stillRunning = program.state() == QProcess::Running;
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(5000);
        }
        QVERIFY(extracted);
        QVERIFY(stillRunning);   // the window stays open after the job
    }
};

int main(int argc, char** argv)
{
    PrepareHeadless();
    QApplication application(argc, argv);
    UnpackerEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UnpackerEndToEndTest.moc"
