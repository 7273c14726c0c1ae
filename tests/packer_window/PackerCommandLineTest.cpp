// The Packer's command line: what it reads, and that items given on it are packed as a drop packs them,
// through the real save chooser (offscreen; a screenshot of the chooser is left in this build folder).
#include "packer/DesktopServices.h"
#include "packer/PackerCommandLine.h"
#include "packer/PackerDlg.h"

#include <QApplication>
#include <QFile>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace zubri;

namespace {

// Answers yes to every question, so a job never waits for a person. Only plain messages are
// recorded; a question leaves no trace in the list.
class SilentMessages final : public IMessageBoxes {
public:
    QStringList shown;
    void ShowMessage(QWidget*, const QString& text, const QString&, MessageKind) override { shown << text; }
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
    bool AskChoice(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return true; }
};

// Swallows the requests, so no file manager or browser opens while the tests run.
class NoShell final : public IShellServices {
public:
    void ShowInFileManager(const QString&) override {}
    void OpenFolder(const QString&) override {}
    void OpenUrl(const QString&) override {}
};

// Creates the parent folders first, because opening a QFile for writing does not. A failed QVERIFY
// leaves only this function: the test is marked as failed, but its caller goes on.
void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Runs poke on the next modal file dialog once it is shown.
class NextFileDialog : public QObject {
public:
    // Filters the events of the whole application, so it needs an existing QApplication and has to
    // be made before the dialog is shown.
    explicit NextFileDialog(std::function<void(QFileDialog*)> poke) : poke_(std::move(poke))
    {
        qApp->installEventFilter(this);
    }
    // Returns false on every path, so the dialog still gets its own Show event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (event->type() != QEvent::Show || dialog == nullptr) return false;
        // Taken out at the first match, so a second file dialog would not be poked.
        qApp->removeEventFilter(this);
        // Put off until the event loop runs again, when the dialog has finished handling Show.
        // With the dialog as context the call is dropped if the dialog is gone by then; this
        // object must still exist, since poke_ is read from it.
        QTimer::singleShot(0, dialog, [this, dialog] { poke_(dialog); });
        return false;
    }

private:
    std::function<void(QFileDialog*)> poke_;
};

// Blocks until the program ends or a minute has passed; the returned state tells which. The child
// inherits this process's environment, which is how a caller chooses its Qt platform. Both output
// streams are joined, standard output first, so a caller can search them as one text.
QProcess::ProcessState RunPacker(const QStringList& arguments, int* exitCode, QString* out)
{
    QProcess packer;
    packer.start(QStringLiteral(PACKER_PROGRAM), arguments);
    packer.waitForFinished(60000);
    *exitCode = packer.exitCode();
    *out = QString::fromUtf8(packer.readAllStandardOutput() + packer.readAllStandardError());
    return packer.state();
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls parsing once for each row
// that parsing_data adds.
class PackerCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("items");
        // The actions travel as int, so the enum need not be made known to Qt's type system for
        // the column.
        const int run = int(PackerArguments::Action::Run);
        const int help = int(PackerArguments::Action::Help);
        const int refuse = int(PackerArguments::Action::Refuse);
        QTest::newRow("none") << QStringList{} << run << QStringList{};
        QTest::newRow("absolute, in order") << QStringList{"/a/x.txt", "/b/y"} << run << QStringList{"/a/x.txt", "/b/y"};
        QTest::newRow("relative") << QStringList{"in/x.txt"} << run << QStringList{"/home/u/in/x.txt"};
        QTest::newRow("dot is the folder") << QStringList{"."} << run << QStringList{"/home/u"};
        QTest::newRow("dot-dot and slash") << QStringList{"../u/docs/"} << run << QStringList{"/home/u/docs"};
        // Elsewhere a trailing slash is dropped, as in the row above; for the root that would
        // leave an empty path.
        QTest::newRow("root stays") << QStringList{"/"} << run << QStringList{"/"};
        // Resolved like a relative path, an empty argument would name the base folder itself and
        // pack all of it.
        QTest::newRow("empty passed over") << QStringList{"", "a"} << run << QStringList{"/home/u/a"};
        // Help wins even when an item comes before it.
        QTest::newRow("help") << QStringList{"a", "--help"} << help << QStringList{};
        QTest::newRow("short help") << QStringList{"-h"} << help << QStringList{};
        QTest::newRow("after --, a name") << QStringList{"--", "-h", "--x"} << run
                                          << QStringList{"/home/u/-h", "/home/u/--x"};
        QTest::newRow("unknown option") << QStringList{"a", "--each"} << refuse << QStringList{};
    }
    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QStringList, items);
        std::vector<std::string> given;
        for (const QString& argument : arguments) given.push_back(argument.toStdString());
        // The base folder is passed in, so the rows depend neither on the real working directory
        // nor on files that exist.
        const PackerArguments parsed = ParsePackerArguments(given, "/home/u");
        QCOMPARE(int(parsed.action), action);
        QStringList got;
        for (const std::string& item : parsed.items) got << QString::fromStdString(item);
        // The items matter only when the program is to run; for help and refusal the row's empty
        // list is not compared.
        if (parsed.action == PackerArguments::Action::Run) QCOMPARE(got, items);
        // The separate check for help must agree with the parser on every row, including the one
        // where -h after -- is a file name.
        QCOMPARE(AsksForHelp(given), action == int(PackerArguments::Action::Help));
    }

    // The items of the command line go through the save chooser, opened on the name a drop proposes;
    // the confirmed name is the archive written.
    void itemsAreAskedForAndPacked()
    {
        QTemporaryDir root;
        WriteFile(root.filePath("work/photos/p.jpg"), QByteArray(3000, 'p'));
        WriteFile(root.filePath("work/one.txt"), "one");
        QtChoosers choosers;
        SilentMessages messages;
        NoShell shell;
        PackerDlg dialog({&choosers, &messages, &shell});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QString proposedName;
        QString title;
        // Set up before PackItems, which leads to the chooser. It is made with new because it must
        // live until its timer fires. The lambda writes to locals by reference, which holds
        // because this function waits for the job to end.
        new NextFileDialog([&](QFileDialog* chooser) {
            title = chooser->windowTitle();
            proposedName = chooser->findChild<QLineEdit*>("fileNameEdit")->text();
            chooser->grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer-command-line-chooser.png"));
            dialog.grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer-command-line-window.png"));
            // accept is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(chooser)->accept();
        });
        QSignalSpy finished(&dialog, &PackerDlg::jobFinishedHandled);
        dialog.PackItems({root.filePath("work/photos"), root.filePath("work/one.txt")});
        // The job may already have ended, and wait only notices a later signal, so the count is
        // looked at first.
        QVERIFY2(finished.count() > 0 || finished.wait(60000), "waited for the job to end");
        QCOMPARE(title, QString::fromUtf8("选择压缩后要保存的文件名和位置"));
        // With several items the proposal takes the name of the first one.
        QCOMPARE(proposedName, QString("photos.zub"));
        QVERIFY(QFile::exists(root.filePath("work/photos.zub")));
        // Comparing the whole list also shows that no other message came up.
        QCOMPARE(messages.shown, QStringList{QString::fromUtf8("成功压缩,已生成 ") + root.filePath("work/photos.zub")});
    }

    // --help needs no display; an unknown option starts no window.
    void programAnswersItsOptions()
    {
        int exitCode = -1;
        QString out;
        qputenv("QT_QPA_PLATFORM", "no-such-platform");   // a window would fail to start
        RunPacker({"--help"}, &exitCode, &out);
        QCOMPARE(exitCode, 0);
        QVERIFY2(out.contains("Usage: Packer [PATH...]"), qPrintable(out));
        // A platform that works without a display, so the refusal below must come from the option
        // and not from a failed start.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        RunPacker({"--each", "/tmp"}, &exitCode, &out);
        QCOMPARE(exitCode, 2);
        QVERIFY2(out.contains("unknown option --each"), qPrintable(out));
    }
};

// The application object has to come first: the tests create widgets, and NextFileDialog installs
// itself on qApp.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    PackerCommandLineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PackerCommandLineTest.moc"
