// The Unpacker's command line: what it reads, and the program run with it (headless): --help without a
// display, an unknown option refused, --new-folder extracting into a folder named after the archive.
#include "tests/unpacker_window/TestSupport.h"
#include "unpacker/CommandLine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zubri;
using namespace zubri::test;

namespace {

struct Finished {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end and returns its exit code with everything it printed. It blocks this
// thread, so it suits programs that finish by themselves; the window tests below start theirs with
// QProcess directly.
Finished Run(const QString& program, const QStringList& arguments, const QString& platform)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", platform);
    process.setProcessEnvironment(environment);
    // Output and errors become one text, so a check need not know which of the two a message went
    // to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

QString ReadText(const QString& path)
{
    // A file that is not there yet gives a null string, which equals no expected content, so a
    // test can poll with this before the file exists.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class UnpackerCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("newFolder");
        QTest::addColumn<QStringList>("documents");
        // The actions travel through the table as int, a type QFETCH already knows, so the enum
        // needs no registration with Qt.
        const int run = int(UnpackerArguments::Action::Run);
        QTest::newRow("none") << QStringList{} << run << false << QStringList{};
        QTest::newRow("archives") << QStringList{"/a.zub", "b.zub"} << run << false << QStringList{"/a.zub", "b.zub"};
        QTest::newRow("new folder first") << QStringList{"--new-folder", "/a.zub", "/b.zub"} << run << true
                                          << QStringList{"/a.zub", "/b.zub"};
        QTest::newRow("new folder last") << QStringList{"/a.zub", "--new-folder"} << run << true
                                         << QStringList{"/a.zub"};
        // The leading "|" is expected back unchanged: at this stage the parser does not strip it.
        QTest::newRow("association form") << QStringList{"|/a.zub"} << run << false << QStringList{"|/a.zub"};
        // After "--" everything is a name, even text that looks like an option, so newFolder stays
        // false here.
        QTest::newRow("after --, names") << QStringList{"--", "--new-folder", "-x.zub"} << run << false
                                         << QStringList{"--new-folder", "-x.zub"};
        // Help wins although an archive was named before it.
        QTest::newRow("help") << QStringList{"/a.zub", "--help"} << int(UnpackerArguments::Action::Help) << false
                              << QStringList{};
        QTest::newRow("unknown option") << QStringList{"-C", "/tmp", "/a.zub"}
                                        << int(UnpackerArguments::Action::Refuse) << false << QStringList{};
    }
    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(bool, newFolder);
        QFETCH(QStringList, documents);
        std::vector<std::string> given;
        for (const QString& argument : arguments) given.push_back(argument.toStdString());
        const UnpackerArguments parsed = ParseUnpackerArguments(given);
        QCOMPARE(int(parsed.action), action);
        // For Help and Refuse only the action counts; the other two columns of those rows are not
        // compared.
        if (parsed.action != UnpackerArguments::Action::Run) return;
        QCOMPARE(parsed.newFolder, newFolder);
        QStringList got;
        for (const std::string& document : parsed.documents) got << QString::fromStdString(document);
        QCOMPARE(got, documents);
    }

    void programAnswersItsOptions()
    {
        // Qt ends a program whose platform plugin it cannot find, so exit code 0 shows that --help
        // is answered before any QApplication is made.
        const Finished help = Run(UNPACKER_PROGRAM, {"--help"}, "no-such-platform");
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.output.contains("Usage: Unpacker [--new-folder] [ARCHIVE...]"), qPrintable(help.output));
        const Finished refused = Run(UNPACKER_PROGRAM, {"-C", "/tmp"}, "offscreen");
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.output.contains("unknown option -C"), qPrintable(refused.output));
    }

    // As the file manager's "解压到新文件夹" starts it: each archive into a new folder beside it, named
    // after the archive up to its first dot.
    void newFolderExtractsBesideTheArchive()
    {
        QTemporaryDir root;
        QDir().mkpath(root.filePath("src"));
        QFile source(root.filePath("src/hello.txt"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("你好");
        source.close();
        QDir().mkpath(root.filePath("in"));
        // The two dots in the name matter: "hello.2020.zub" has to give the folder "hello", not
        // "hello.2020".
        const Finished packed = Run(ZUB_PROGRAM, {"pack", "-o", root.filePath("in/hello.2020.zub"),
                                                  root.filePath("src/hello.txt")}, "offscreen");
        QVERIFY2(packed.exitCode == 0, qPrintable(packed.output));

        QProcess program;
        program.setProgram(QStringLiteral(UNPACKER_PROGRAM));
        program.setArguments({"--new-folder", root.filePath("in/hello.2020.zub")});
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // No environment is set for this process, so it inherits the test's own, with the
        // QT_QPA_PLATFORM that PrepareHeadless provided.
        program.start();
        QVERIFY(program.waitForStarted(kPatienceMs));
        // The window stays open after a job, so the test watches the file instead of waiting for
        // an exit. Comparing the whole content means that a file still being written does not
        // count.
        const bool extracted =
            WaitUntil([&] { return ReadText(root.filePath("in/hello/hello.txt")) == QStringLiteral("你好"); });
        // The program is stopped before the result is checked, because a failing QVERIFY returns
        // at once and would leave it running. If it does not go within five seconds it is killed.
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(5000);
        }
        QVERIFY(extracted);
        // The file must be in the new folder only, not directly beside the archive as without the
        // option.
        QVERIFY(!QFile::exists(root.filePath("in/hello.txt")));
    }

    // The web engine reports its set-up (the qt.webenginecontext lines) on every start: only when
    // QT_LOGGING_RULES asks for it.
    void webEngineSetUpOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("rules");   // null: QT_LOGGING_RULES not set
        QTest::addColumn<bool>("reported");
        QTest::newRow("by default") << QString() << false;
        QTest::newRow("asked for") << "qt.webenginecontext.info=true" << true;
    }
    void webEngineSetUpOnlyWhenAsked()
    {
        QFETCH(QString, rules);
        QFETCH(bool, reported);
        QTemporaryDir root;
        QFile source(root.filePath("a.txt"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("a");
        source.close();
        const Finished packed = Run(ZUB_PROGRAM, {"pack", "-o", root.filePath("a.zub"), source.fileName()}, "offscreen");
        QVERIFY2(packed.exitCode == 0, qPrintable(packed.output));
        // With the source gone, an a.txt that appears later can only have come out of the archive,
        // which unpacks into this same folder.
        QVERIFY(source.remove());

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The environment is a copy of the test's own, so a value set there has to be taken out
        // for the default case. A null string stands for "not set", which an empty one would not.
        if (rules.isNull())
            environment.remove("QT_LOGGING_RULES");
        else
            environment.insert("QT_LOGGING_RULES", rules);
        program.setProcessEnvironment(environment);
        // The error channel is not forwarded here, unlike in the test above, so that its text can
        // be read back below.
        program.start(QStringLiteral(UNPACKER_PROGRAM), {root.filePath("a.zub")});
        QVERIFY(program.waitForStarted(kPatienceMs));
        // Extracted a second after the window opened: its web view has been made by then.
        const bool extracted = WaitUntil([&] { return ReadText(root.filePath("a.txt")) == "a"; });
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(5000);
        }
        QVERIFY(extracted);
        // Read after the program has ended, so lines written late are included.
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        // Checks both ways: the lines must be absent by default and present when asked for. On a
        // mismatch the whole error output is shown.
        QVERIFY2(errors.contains("qt.webenginecontext:") == reported, qPrintable(errors));
    }
};

int main(int argc, char** argv)
{
    PrepareHeadless();
    // The waits in these tests run event loops, which need an application object even though the
    // windows belong to other processes.
    QApplication application(argc, argv);
    UnpackerCommandLineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UnpackerCommandLineTest.moc"
