// The Packer's save chooser: the name it proposes, and, with Qt's real choosers offscreen in the
// program's own application object, the name it gives back is exactly the one the user confirmed; no
// chooser leaves settings in the user's configuration.
#include "packer/DesktopServices.h"
#include "packer/PackerApp.h"
#include "packer/PackerCommands.h"
#include "packer/PackerDlg.h"

#include <QAbstractItemView>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace zubri;

namespace {

constexpr int kPatienceMs = 30000;

// The user's configuration folder of this test program, empty when it starts.
QTemporaryDir* configFolder = nullptr;

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// Once the chooser is shown and has listed its folder: types `typed` into its name field unless it
// is null, then presses Enter there, as a user does.
void ConfirmChooserWith(const QString& typed, int filesInFolder)
{
    QTimer::singleShot(0, [typed, filesInFolder] {
        QFileDialog* chooser = nullptr;
        // A failed step leaves no chooser waiting for a user.
        const auto closeOnFailure = qScopeGuard([&] {
            if (chooser != nullptr && chooser->isVisible() && QTest::currentTestFailed()) chooser->reject();
        });
        QVERIFY(QTest::qWaitFor([&] {
            chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return chooser != nullptr && chooser->isVisible();
        }, kPatienceMs));
        // The folder's files listed: Qt selects a listed file its name field seems to name.
        auto* list = chooser->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        QVERIFY(list != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= filesInFolder; },
                                kPatienceMs));
        auto* nameField = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameField != nullptr);
        if (!typed.isNull()) {
            nameField->setFocus();
            nameField->selectAll();
            QTest::keyClicks(nameField, typed);
        }
        QTest::keyClick(nameField, Qt::Key_Return);
    });
}

class NoMessages final : public IMessageBoxes {
public:
    QStringList shown;
    void ShowMessage(QWidget*, const QString& text, const QString&, MessageKind) override { shown << text; }
    bool AskYesNo(QWidget*, const QString& text, const QString&) override
    {
        shown << text;
        return false;
    }
    bool AskChoice(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return false; }
};

class NoShell final : public IShellServices {
public:
    void ShowInFileManager(const QString&) override {}
    void OpenFolder(const QString&) override {}
    void OpenUrl(const QString&) override {}
};

} // namespace

class PackerChooserTest : public QObject {
    Q_OBJECT
private slots:
    // The proposal never names one of the items packed: an archive packed again gets a number.
    void proposalIsNoneOfTheItems_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("archive packed again") << QStringList{"a.zub"} << QStringList{"a.zub"} << "a (2).zub";
        QTest::newRow("next number free") << QStringList{"a.zub", "a (2).zub", "a (3).zub.txt"} << QStringList{"a.zub"}
                                          << "a (3).zub";
        QTest::newRow("archive among the items") << QStringList{"a.txt", "a.zub"} << QStringList{"a.txt", "a.zub"}
                                                 << "a (2).zub";
        QTest::newRow("an earlier archive, not an item") << QStringList{"a.txt", "a.zub"} << QStringList{"a.txt"}
                                                         << "a.zub";
    }
    void proposalIsNoneOfTheItems()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, items);
        QFETCH(QString, proposed);
        QTemporaryDir folder;
        for (const QString& name : existing) Write(folder.filePath(name), "x");
        std::vector<std::string> paths;
        for (const QString& item : items) paths.push_back(folder.filePath(item).toStdString());
        PackJob job;
        FillJobWithItems(job, paths);
        QCOMPARE(QString::fromStdString(job.outputPath), folder.filePath(proposed));
    }

    // Qt's chooser reads a name with quotation marks as a list of names; saving takes it whole.
    void saveChooserGivesTheConfirmedName_data()
    {
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("typed");   // null: Enter on the proposed name
        QTest::addColumn<QString>("confirmed");
        QTest::newRow("proposed with quotes") << "it's \"quoted\".zub" << QString() << "it's \"quoted\".zub";
        QTest::newRow("typed as a list") << "a.zub" << "\"quoted\" \"b\"" << "\"quoted\" \"b\".zub";
        QTest::newRow("typed into a folder") << "a.zub" << "sub/say \"hi\".zub" << "sub/say \"hi\".zub";
        QTest::newRow("plain name") << "报告 (2).zub" << QString() << "报告 (2).zub";
        QTest::newRow("typed without suffix") << "a.zub" << "notes" << "notes.zub";
    }
    void saveChooserGivesTheConfirmedName()
    {
        QFETCH(QString, proposed);
        QFETCH(QString, typed);
        QFETCH(QString, confirmed);
        QTemporaryDir folder;
        Write(folder.filePath("quoted.zub"), "another archive");   // what Qt's list reading finds
        QVERIFY(QDir(folder.path()).mkdir("sub"));
        ConfirmChooserWith(typed, 2);
        QtChoosers choosers;
        const auto chosen = choosers.ChooseSavePath(nullptr, "save", "zub(*.zub)", "zub", folder.filePath(proposed));
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, folder.filePath(confirmed));
    }

    // "压缩为 .zub…" on a file whose name holds quotation marks: the archive gets the name the chooser
    // showed, and the file the list reading would have named stays as it was.
    void packerWritesTheArchiveUnderThatName()
    {
        QTemporaryDir folder;
        const QString input = folder.filePath("it's \"quoted\".txt");
        Write(input, "hello, hello, hello");
        Write(folder.filePath("quoted.zub"), "another archive");
        QtChoosers choosers;
        NoMessages messages;
        NoShell shell;
        PackerDlg dialog({&choosers, &messages, &shell});
        dialog.show();
        QSignalSpy finished(&dialog, &PackerDlg::jobFinishedHandled);
        ConfirmChooserWith(QString(), 1);   // the archives listed
        dialog.PackItems({input});
        QVERIFY(finished.count() > 0 || finished.wait(kPatienceMs));
        QCOMPARE(Read(folder.filePath("quoted.zub")), QByteArray("another archive"));
        QStringList written;
        for (const std::string& archive : dialog.LastResult().archivesWritten) written << QString::fromStdString(archive);
        QCOMPARE(written, QStringList{folder.filePath("it's \"quoted\".zub")});
        QVERIFY(Read(folder.filePath("it's \"quoted\".zub")).startsWith("XIAR"));
        QVERIFY2(messages.shown.size() <= 1, qPrintable(messages.shown.join('|')));   // no overwrite question
    }

    // Runs last: every chooser above, and one of each other kind, has come and gone.
    void choosersLeaveNoSettings()
    {
        QtChoosers choosers;
        for (int round = 0; round < 2; ++round) {
            QTimer::singleShot(0, [] {
                QVERIFY(QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                                        kPatienceMs));
                auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                chooser->setDirectory(QDir::tempPath());
                chooser->reject();
            });
            if (round == 0)
                QVERIFY(!choosers.ChooseFiles(nullptr, "files", "(*.*) (*)"));
            else
                QVERIFY(!choosers.ChooseFolder(nullptr, "folder"));
        }
        QCOMPARE(FilesBelow(configFolder->path()), QStringList{});
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    configFolder = &config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");   // the desktop's own session bus stays out of it
    PackerApp app(argc, argv);   // as the program sets itself up
    PackerChooserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PackerChooserTest.moc"
