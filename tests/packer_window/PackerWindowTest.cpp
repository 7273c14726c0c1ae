// The Packer window driven for real, headless: choosers, message boxes and the shell are scripted
// through their interfaces; jobs run on the real packing engine and their archives are read back.
#include "packer/DesktopServices.h"
#include "platform/qt/DialogUnits.h"
#include "packer/PackResultText.h"
#include "packer/PackerDlg.h"
#include "tests/support/qt/PrivateSessionBus.h"
#include "zubri/ProductConfig.h"

#include <lzma/LzmaDec.h>

#include <QApplication>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>

using namespace zubri;
using zubri::testing::FakeFileManager;
using zubri::testing::PrivateSessionBus;
using zubri::testing::UrlSink;

namespace {

// ---- scripted services --------------------------------------------------------------------------

struct ChooserCall {
    // Tells which chooser was opened. Fields that chooser has no argument for stay empty: a
    // "folder" call fills only kind and title, a "files" call adds the filter, and a "save" call
    // fills all five.
    QString kind;   // "files", "save" or "folder"
    QString title;
    QString filter;
    QString suffix;
    QString proposed;
};

// Answers each chooser at once with what the test set beforehand, so a click on a start button
// runs through the choosing without a dialog. A call is recorded before its answer is given, so
// cancelled choosers are in calls too, in the order the window opened them.
class FakeChoosers final : public IPackerChoosers {
public:
    // An empty optional is the answer of a cancelled chooser. It is also the initial state, so a
    // chooser the test did not script behaves as cancelled instead of blocking the run.
    std::optional<QStringList> files;
    // The answer for both commands that choose a folder, packFolderButton and packEachButton.
    std::optional<ChosenFolder> folder;
    // The save chooser's answer for the proposed path; by default the proposal is confirmed.
    std::function<std::optional<QString>(const QString&)> save = [](const QString& proposed) { return proposed; };
    QList<ChooserCall> calls;

    std::optional<QStringList> ChooseFiles(QWidget*, const QString& title, const QString& filter) override
    {
        calls.append({"files", title, filter, {}, {}});
        return files;
    }
    std::optional<QString> ChooseSavePath(QWidget*, const QString& title, const QString& filter,
                                          const QString& suffix, const QString& proposed) override
    {
        calls.append({"save", title, filter, suffix, proposed});
        // The function is called anew for each save chooser, so a test can swap it between two
        // jobs of one window. The default turns a proposed "data/report.zub" into the chosen
        // "data/report.zub"; one that returns an empty optional plays the cancel.
        return save(proposed);
    }
    std::optional<ChosenFolder> ChooseFolder(QWidget*, const QString& title) override
    {
        calls.append({"folder", title, {}, {}, {}});
        return folder;
    }
};

struct ShownMessage {
    QString text;
    QString caption;
    // Chosen by the window only for entries in shown. The two question calls have no kind
    // argument, so the fake fills in Information for them and the value says nothing there.
    MessageKind kind;
};

// Records each box and answers it without opening it. The answers are functions, not plain values,
// because they run while the job waits for them: tests use that moment to look at the controls in
// mid-job, to try a drop or to schedule a key press.
class FakeMessages final : public IMessageBoxes {
public:
    QList<ShownMessage> shown;
    // Yes/no and two-way questions share this list, in the order they were asked.
    QList<ShownMessage> asked;
    // Answers AskYesNo; true means yes, which for the overwrite question replaces the archive.
    std::function<bool()> answer = [] { return true; };
    // Answers AskChoice; true stands for the first of the two buttons, false for the second.
    std::function<bool()> choice = [] { return true; };
    QStringList choices;   // the buttons of the last two-way question

    void ShowMessage(QWidget*, const QString& text, const QString& caption, MessageKind kind) override
    {
        shown.append({text, caption, kind});
    }
    bool AskYesNo(QWidget*, const QString& text, const QString& caption) override
    {
        // Appended before answer() runs, so the function already finds its own question at the end
        // of asked.
        asked.append({text, caption, MessageKind::Information});
        return answer();
    }
    bool AskChoice(QWidget*, const QString& text, const QString& caption, const QString& first,
                   const QString& second) override
    {
        asked.append({text, caption, MessageKind::Information});
        choices = QStringList{first, second};
        return choice();
    }
};

// Notes the requests that would reach the desktop. Tests also rely on the lists staying empty:
// that is how they show that a job which wrote nothing brought up no file manager.
class FakeShell final : public IShellServices {
public:
    QStringList selected;
    QStringList folders;
    QStringList urls;

    void ShowInFileManager(const QString& path) override { selected.append(path); }
    void OpenFolder(const QString& path) override { folders.append(path); }
    void OpenUrl(const QString& url) override { urls.append(url); }
};

// ---- reading archives back ----------------------------------------------------------------------

struct ArchiveEntry {
    bool folder = false;
    // The decoded contents of a file. A folder record has none, so this stays empty for it.
    QByteArray data;
};

struct ReadArchive {
    // Set only in the last step of ReadBack. After a failure the header fields and the entries
    // read so far may be filled, so check this before using them.
    bool ok = false;
    QString error;
    int32_t adPageId = 0;
    int32_t userId = 0;
    uint64_t total = 0;
    // The map keeps its names sorted, so a loop over it gives them in order without another sort.
    // A name that occurs twice in an archive leaves one entry, the later one.
    std::map<QString, ArchiveEntry> entries;   // by name, "\" between components
};

// Puts size bytes together with the lowest first: the bytes 34 12 give 0x1234. The caller must
// have checked that at + size lies within bytes, and size may be at most 8, the width of the
// result.
uint64_t LoadLE(const QByteArray& bytes, qsizetype at, int size)
{
    uint64_t value = 0;
    // The step through uint8_t matters because char may be signed: a byte 0xFF would otherwise
    // widen to all ones and overwrite the higher bytes of value.
    for (int i = 0; i < size; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// The decoder gets its memory through a pair of callbacks. The first argument is the allocator
// object itself, which malloc and free have no use for.
void* LzmaAlloc(void*, size_t size) { return std::malloc(size); }
void LzmaFree(void*, void* address) { std::free(address); }

// Walks every record and decodes every file; ok only when the end marker ends the file exactly.
ReadArchive ReadBack(const QString& path)
{
    ReadArchive archive;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        archive.error = "cannot open " + path;
        return archive;
    }
    const QByteArray bytes = file.readAll();
    // Stores the reason and returns a copy of archive, whose ok is still false, so that "return
    // fail(...)" leaves ReadBack in one step.
    auto fail = [&](const QString& why) {
        archive.error = why;
        return archive;
    };
    // The header is 22 bytes: 4 for "XIAR", 2 for a number that must be 1, 4 for adPageId, 4 for
    // userId and 8 for total (4 + 2 + 4 + 4 + 8). The size is tested first, because LoadLE does no
    // range check of its own.
    if (bytes.size() < 22 || !bytes.startsWith("XIAR") || LoadLE(bytes, 4, 2) != 1) return fail("bad header");
    archive.adPageId = static_cast<int32_t>(LoadLE(bytes, 6, 4));
    archive.userId = static_cast<int32_t>(LoadLE(bytes, 10, 4));
    archive.total = LoadLE(bytes, 14, 8);
    qsizetype at = 22;
    while (true) {
        // Each turn starts at a 2-byte name length. A file that stops between two records without
        // the end marker is reported here.
        if (at + 2 > bytes.size()) return fail("no end marker");
        const uint64_t nameLength = LoadLE(bytes, at, 2);
        at += 2;
        // The end marker takes the place of a name length, so 0xFFFF cannot be the length of a
        // real name. It must be tested before the length is used to step forward.
        if (nameLength == 0xFFFF) break;
        // The extra 1 is the kind byte behind the name, so the read of bytes[at++] below is
        // covered too. For "a.txt" there must be 5 + 1 = 6 bytes left.
        if (at + static_cast<qsizetype>(nameLength) + 1 > bytes.size()) return fail("cut record");
        const QString name = QString::fromUtf8(bytes.mid(at, static_cast<qsizetype>(nameLength)));   // ASCII names only
        at += static_cast<qsizetype>(nameLength);
        const char kind = bytes[at++];
        ArchiveEntry entry;
        // Kind 0 is a folder and has nothing after the kind byte, so the next record follows at
        // once. Kind 1 is a file, and another value ends the reading as "bad kind".
        entry.folder = kind == 0;
        if (kind == 1) {
            // A file record goes on with 29 bytes before its data: 8 that are not looked at here,
            // 8 for the unpacked size, 8 for the packed size and 5 LZMA property bytes, at offsets
            // 0, 8, 16 and 24.
            if (at + 29 > bytes.size()) return fail("cut file record");
            const uint64_t size = LoadLE(bytes, at + 8, 8);
            const uint64_t packed = LoadLE(bytes, at + 16, 8);
            // Taken before at moves on. It points into bytes, which is not changed again, so it is
            // still good when the decoder reads it.
            const auto* props = reinterpret_cast<const Byte*>(bytes.constData() + at + 24);
            at += 29;
            if (at + static_cast<qsizetype>(packed) > bytes.size()) return fail("cut packed data");
            // The buffer must have its full size before decoding, as the decoder writes straight
            // into it and does not grow it.
            entry.data.resize(static_cast<qsizetype>(size));
            // Both lengths work in two directions: going in they hold the room and the input
            // available, coming out the bytes written and the bytes consumed.
            SizeT destLength = size;
            SizeT srcLength = packed;
            ELzmaStatus status;
            ISzAlloc alloc{LzmaAlloc, LzmaFree};
            // With LZMA_FINISH_ANY the decoder may stop once the output is full and needs no end
            // mark in the stream. Whether the file is complete is therefore decided by comparing
            // destLength with size afterwards.
            const SRes res = LzmaDecode(reinterpret_cast<Byte*>(entry.data.data()), &destLength,
                                        reinterpret_cast<const Byte*>(bytes.constData() + at), &srcLength, props, 5,
                                        LZMA_FINISH_ANY, &status, &alloc);
            if (res != SZ_OK || destLength != size) return fail("cannot decode " + name);
            // Steps by the packed size the record states, not by what the decoder consumed, so the
            // next record is looked for where the archive itself says it starts.
            at += static_cast<qsizetype>(packed);
        } else if (kind != 0) {
            return fail("bad kind");
        }
        archive.entries[name] = entry;
    }
    // The loop stops right behind the end marker, so at must now equal the file size; a single
    // extra byte makes the archive fail.
    if (at != bytes.size()) return fail("bytes after the end marker");
    archive.ok = true;
    return archive;
}

// The same seed gives the same bytes on each run, so a failure can be repeated. Such data hardly
// shrinks when packed, which keeps the packer busy in the tests that must catch a job in the
// middle.
QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(random());
    return bytes;
}

// Creates the folders on the way and replaces a file that is already there. QVERIFY and QCOMPARE
// return only from this helper: the test is marked as failed, but its next lines still run.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A short write, as on a full disk, would otherwise leave a smaller input behind and surface
    // later as a puzzling failure elsewhere.
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, just like an empty file. Compare the result with
// contents that are not empty, or check separately that the file exists.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Works on its own copy, so the caller's list keeps its order.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// The packing engine's types hold paths as std::string; fromStdString reads them as UTF-8.
QStringList ToQStringList(const std::vector<std::string>& strings)
{
    QStringList list;
    for (const std::string& s : strings) list.append(QString::fromStdString(s));
    return list;
}

// ---- the desktop services ----------------------------------------------------------------------

// Runs poke on the next modal window of type W as soon as its own event loop runs. The window is found by
// its Show event, not by polling for it, so a slow machine cannot make the test miss it. A window that poke
// leaves open is closed with a warning, so that a test fails instead of hanging.
template <typename W>
class ModalHook : public QObject {
public:
    // Filtering on the application object shows the hook the events of the objects in the GUI
    // thread, so it needs no pointer to a window that does not exist yet.
    explicit ModalHook(std::function<void(W*)> poke) : poke_(std::move(poke)) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<W*>(watched);
        // Other events, windows of other types and windows that are not modal pass by, and the
        // hook keeps waiting.
        if (event->type() != QEvent::Show || !window || !window->isModal()) return false;
        // Taken off at the first match, so one hook serves one window, and a second dialog opened
        // from within poke is left alone.
        qApp->removeEventFilter(this);
        // The Show event arrives before the window's own loop turns, so the work is put off with a
        // zero timer, which that loop then runs. With window as the context object, the call is
        // dropped if the window is destroyed first.
        QTimer::singleShot(0, window, [this, window] {
            poke_(window);
            // A failed QVERIFY inside poke returns from poke only and leaves the window open.
            // Closing it here ends the modal call, so the test that is blocked in it can go on.
            if (window->isVisible()) {
                qWarning("a modal window was left open by the test: %s", qPrintable(window->windowTitle()));
                window->close();
            }
            // Not a plain delete, because the hook is still in use by the lambda that is running.
            deleteLater();
        });
        // False in this case too: the event is only watched, and the window must still get it.
        return false;
    }

private:
    std::function<void(W*)> poke_;
};

// Call this just before the code that opens the window, because that call blocks and poke runs
// from inside it. Once the call returns, locals that poke captured by reference have been set and
// can be checked.
template <typename W>
void OnNextModal(std::function<void(W*)> poke)
{
    // One hook waits at a time: a hook whose window never opened must not catch a later test's window.
    static QPointer<QObject> pending;
    // The pointer is null once a hook has deleted itself, and deleting null does nothing. A hook
    // still waiting is destroyed, which also takes its event filter off. As a static in a template
    // there is one pending per window type: one for QFileDialog, another for QMessageBox.
    delete pending.data();
    pending = new ModalHook<W>(std::move(poke));
}

// ---- the window under test ----------------------------------------------------------------------

struct Window {
    // The three fakes must stay above dialog. Members are built from top to bottom and destroyed
    // from bottom to top, so the pointers handed to the dialog are good for as long as it lives.
    FakeChoosers choosers;
    FakeMessages messages;
    FakeShell shell;
    PackerDlg dialog{PackerServices{&choosers, &messages, &shell}};

    template <typename T>
    T* Control(const char* name)
    {
        // Looks a control up by object name and type and gives null if the two do not match a
        // child. The object names are thus part of what the tests rely on; most callers use the
        // result without a check.
        return dialog.findChild<T*>(QLatin1String(name));
    }
    QPushButton* Button(const char* name) { return Control<QPushButton>(name); }
    // "取  消" is not one of them: it stays enabled and stops a running job.
    QList<QPushButton*> StartButtons()
    {
        return {Button("packFilesButton"), Button("packFolderButton"), Button("packEachButton")};
    }
    // Asks whether all the start buttons are in the given state, so the two calls are not
    // opposites: with one button disabled and two enabled, StartButtonsEnabled(true) and
    // StartButtonsEnabled(false) both return false.
    bool StartButtonsEnabled(bool enabled)
    {
        for (QPushButton* button : StartButtons())
            if (button->isEnabled() != enabled) return false;
        return true;
    }
    // Sends a real press and release, which a disabled button ignores. The choosers are fakes that
    // answer at once, so their calls can be checked as soon as this returns.
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
    // The line above the bar in full: a text too long for it is cut, and its tooltip has it whole.
    QString DetailLine()
    {
        QLabel* label = Control<QLabel>("detailLabel");
        return label->toolTip().isEmpty() ? label->text() : label->toolTip();
    }
    // Clicks a start button and waits until the end of the job has been handled.
    bool RunJob(const char* name)
    {
        // The wait looks only for a signal that comes after it has started, so the job's end must
        // be handled from the event loop and not inside the click. If no job starts, the result is
        // false after 30 seconds; tests that expect no job use Click with a spy of their own.
        QSignalSpy finished(&dialog, &PackerDlg::jobFinishedHandled);
        Click(name);
        return finished.wait(30000);
    }
};

} // namespace

// Each test builds its own Window, with new fakes, and works in root_, which all of them share.
// They mostly keep apart by using folders of their own below it, so a new test should pick a new
// folder name or make sure that archives left by others do not bring up the overwrite question. A
// slot with the suffix _data supplies the rows for the slot of the same name.
class PackerWindowTest : public QObject {
    Q_OBJECT

private:
    // One temporary folder for the whole run, removed with everything in it when the test object
    // is destroyed.
    QTemporaryDir root_;
    QString Path(const QString& relative) const { return root_.path() + "/" + relative; }

private slots:
    void initTestCase()
    {
        // When this slot fails, Qt Test runs none of the tests, so they need not check their
        // common files again.
        QVERIFY(root_.isValid());
        // Two dots on purpose: the proposed archive is report.zub, so the name is cut at the first
        // dot and not at the last.
        WriteFile(Path("data/report.final.doc"), "the report");
        WriteFile(Path("data/README"), "read me");
        WriteFile(Path("data/c.txt"), "ccc");
        WriteFile(Path("data/a.txt"), "aaa");
        WriteFile(Path("data/b.bin"), RandomBytes(1000, 1));
        WriteFile(Path("work/photos/a.jpg"), RandomBytes(3000, 2));
        WriteFile(Path("work/photos/2019/b.jpg"), RandomBytes(2000, 3));
        WriteFile(Path("batch/a.txt"), "batch a");
        WriteFile(Path("batch/sub/x.txt"), "batch x");
        // The hidden item of the batch folder. A batch must pass over it, so no .git.zub may
        // appear.
        WriteFile(Path("batch/.git/config"), "hidden");
    }

    void layoutAndInitialState()
    {
        // Checks the window against a table of its controls. The positions are in dialog units and
        // are converted with the dialog's own font, so the expected pixels follow whichever font
        // the machine supplies.
        Window w;
        PackerDlg& dialog = w.dialog;
        dialog.show();
        // Needed before the table is checked: isVisible is true for a control only while its
        // window is shown.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(dialog.windowTitle(), QString("Zubri 压缩打包软件 (V1.6),打包分享有收益,期待您的参与...    "));
        const DialogUnits units(dialog.font());
        QCOMPARE(dialog.size(), QSize(units.X(423), units.Y(159)));
        QVERIFY(!dialog.windowIcon().pixmap(32, 32).isNull());
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        // The rows marked false are controls that exist without being shown. They are checked as
        // well because defaultButton has a job though hidden: it is the dialog's default button
        // while an edit box has the focus.
        const struct {
            const char* name;
            QString text;
            QRect units;
            bool visible;
        } buttons[] = {
            {"packFilesButton", "压缩文件", {19, 107, 60, 23}, true},
            {"packFolderButton", "压缩文件夹", {86, 107, 73, 23}, true},
            {"packEachButton", "批量压缩每个文件或文件夹为单独的文件", {166, 107, 167, 23}, true},
            {"cancelButton", "取  消", {340, 107, 60, 23}, true},
            {"defaultButton", "开始压缩", {7, 129, 60, 23}, false},
            {"hiddenCancelButton", "取消", {7, 136, 50, 16}, false},
            {"startPackButton", "开始打包", {243, 129, 60, 23}, false},
        };
        for (const auto& expected : buttons) {
            QPushButton* button = w.Button(expected.name);
            QVERIFY2(button, expected.name);
            QCOMPARE(button->text(), expected.text);
            QCOMPARE(button->isVisible(), expected.visible);
            QCOMPARE(button->geometry(), units.Rect(expected.units.x(), expected.units.y(), expected.units.width(),
                                                    expected.units.height()));
            // Strictly narrower, so that the text fits inside the button on the font actually
            // found. Hidden buttons are left out, as their text is not seen.
            if (expected.visible)
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(), expected.name);
        }

        // Taken from the configured server address, so the expected label text follows a change of
        // the product's server.
        const QString host = QUrl(ZUBRI_SERVER_URL).host();
        const struct {
            const char* name;
            QString text;
        } labels[] = {
            {"adPageIdLabel", "广告页ID:"},
            {"percentLabel", "0%"},
            {"progressLabel", "完成度:"},
            {"userIdLabel", "用户ID:"},
            {"homePageLabel", "注:不得发布带病毒文件. 如何申请用户ID和广告页ID请联系官网 " + host},
        };
        for (const auto& expected : labels) {
            QLabel* label = w.Control<QLabel>(expected.name);
            QVERIFY2(label, expected.name);
            QCOMPARE(label->text(), expected.text);
            // A plain label cuts text that is too wide without any sign of it, so the width is
            // measured here with the label's own font; equal width still fits.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), expected.name);
            QVERIFY2(label->fontMetrics().height() <= label->height(), expected.name);
        }
        auto* group = w.Control<QGroupBox>("shareGroup");
        QCOMPARE(group->title(), QString("填写以下内容将令您能参与广告分享计划,为您的分享贡献回报一点物质收益"));
        auto* bar = w.Control<QProgressBar>("progressBar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);

        const struct {
            const char* name;
            QString text;
        } edits[] = {{"userIdEdit", "6"}, {"adPageIdEdit", "8"}};
        for (const auto& expected : edits) {
            auto* edit = w.Control<QLineEdit>(expected.name);
            QCOMPARE(edit->text(), expected.text);
            QVERIFY(edit->isReadOnly());
            QCOMPARE(edit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
            // The focus has to be on the edit box first: in Qt an auto-default push button that
            // gets the focus becomes the default itself, and gives it back when the focus goes to
            // another kind of control.
            edit->setFocus();
            QVERIFY(w.Button("defaultButton")->isDefault());   // Enter goes to it from here
            // The field is read-only, so the keys must leave its text alone; on an editable field
            // this would change it.
            QTest::keyClicks(edit, "123");
            QCOMPARE(edit->text(), expected.text);
        }
        // The IDs are in the job before a command was given. They are the values in the two edit
        // boxes, and commandFillsTheJob finds the same 6 and 8 in the archive headers.
        QCOMPARE(dialog.Job().userId, 6);
        QCOMPARE(dialog.Job().adPageId, 8);

        // First focus and tab order: the visible push buttons, then the two edit boxes.
        w.Button("packFilesButton")->setFocus();
        QStringList order;
        QWidget* widget = w.Button("packFilesButton");
        // Walks the focus chain as Tab would and notes six stops.
        for (int i = 0; i < 6; ++i) {
            order.append(widget->objectName());
            // The chain links hidden and unfocusable widgets too, so these are skipped. It is a
            // ring, so the inner loop comes back to the starting button at the latest.
            do widget = widget->nextInFocusChain();
            while (!(widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)));
        }
        QCOMPARE(order, QStringList({"packFilesButton", "packFolderButton", "packEachButton", "cancelButton",
                                     "userIdEdit", "adPageIdEdit"}));
        // After six stops the walk must be back at the start. This shows that the list above is
        // the complete ring and that no seventh control takes part.
        QCOMPARE(widget->objectName(), QString("packFilesButton"));

        // The home-page label opens the product web server.
        // The home-page label looks like a link: hand cursor, link colour, underlined.
        auto* link = w.Control<QLabel>("homePageLabel");
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link->palette().color(QPalette::WindowText), dialog.palette().color(QPalette::Link));
        QVERIFY(link->font().underline());
        QTest::mouseClick(w.Control<QLabel>("homePageLabel"), Qt::LeftButton);
        // Exactly one address, passed on unchanged; the fake shell keeps it, so no browser opens.
        QCOMPARE(w.shell.urls, QStringList({ZUBRI_SERVER_URL}));

        // Leaves a picture of the window to look at. A picture that cannot be saved fails the
        // test, so the artifact folder must exist.
        QVERIFY(dialog.grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_window.png")));
    }

    void firstFocusIsOnPackFiles()
    {
        // Apart from the layout test because that one moves the focus itself. Here nothing but
        // showing the window may have set it.
        Window w;
        w.dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.dialog));
        QCOMPARE(w.dialog.focusWidget(), w.Button("packFilesButton"));
    }

    void commandFillsTheJob_data()
    {
        // The paths in the rows are relative to the test's temporary folder and are made absolute
        // in the test itself.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("chosen");        // files, or one folder
        QTest::addColumn<QString>("proposed");          // the save chooser's proposal, "" for none
        QTest::addColumn<QString>("baseFolder");
        QTest::addColumn<QStringList>("inputs");        // in order; a batch compares them sorted
        // In these rows 1 goes with a job that writes one archive and 4 with a batch that writes
        // one archive per item.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("archives");      // written, with their sorted entry names
        QTest::addColumn<QStringList>("entries");

        QTest::newRow("one file") << "packFilesButton" << QStringList{"data/report.final.doc"} << "data/report.zub"
                                  << "data/" << QStringList{"data/report.final.doc"} << 1
                                  << QStringList{"data/report.zub"} << QStringList{"report.final.doc"};
        QTest::newRow("file without a dot") << "packFilesButton" << QStringList{"data/README"} << "data/README.zub"
                                            << "data/" << QStringList{"data/README"} << 1
                                            << QStringList{"data/README.zub"} << QStringList{"README"};
        // The first chosen file, c.txt, names the archive although a.txt sorts before it, and the
        // job keeps the order of choice. Only the entry names are compared sorted.
        QTest::newRow("three files") << "packFilesButton" << QStringList{"data/c.txt", "data/a.txt", "data/b.bin"}
                                     << "data/c.zub" << "data/"
                                     << QStringList{"data/c.txt", "data/a.txt", "data/b.bin"} << 1
                                     << QStringList{"data/c.zub"} << QStringList{"a.txt", "b.bin", "c.txt"};
        // The base folder is the parent of the chosen one, so entry names start at the folder
        // itself: work/photos/2019/b.jpg becomes photos\2019\b.jpg.
        QTest::newRow("folder") << "packFolderButton" << QStringList{"work/photos"} << "work/photos.zub" << "work/"
                                << QStringList{"work/photos"} << 1 << QStringList{"work/photos.zub"}
                                << QStringList{"photos", "photos\\2019", "photos\\2019\\b.jpg", "photos\\a.jpg"};
        // Here the chosen folder is itself the base, so "batch" occurs in no entry name. The
        // entries column lists the names from both archives together.
        QTest::newRow("batch") << "packEachButton" << QStringList{"batch"} << "" << "batch/"
                               << QStringList{"batch/a.txt", "batch/sub"} << 4
                               << QStringList{"batch/a.zub", "batch/sub.zub"} << QStringList{"a.txt", "sub", "sub\\x.txt"};
    }

    void commandFillsTheJob()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, chosen);
        QFETCH(QString, proposed);
        QFETCH(QString, baseFolder);
        QFETCH(QStringList, inputs);
        QFETCH(int, mode);
        QFETCH(QStringList, archives);
        QFETCH(QStringList, entries);
        auto full = [&](QStringList list) {
            for (QString& path : list) path = Path(path);
            return list;
        };

        Window w;
        w.dialog.show();
        // Only the chooser that the command needs gets an answer. If the window opened the other
        // one it would look cancelled, no job would start and RunJob would fail.
        if (command == "packFilesButton")
            w.choosers.files = full(chosen);
        else
            w.choosers.folder = ChosenFolder{Path(chosen[0]), QFileInfo(Path(chosen[0])).fileName()};
        QVERIFY(w.RunJob(command.toLatin1().constData()));

        const PackJob& job = w.dialog.Job();
        QCOMPARE(job.mode, mode);
        QCOMPARE(QString::fromStdString(job.baseFolder), Path(baseFolder));
        const QStringList jobInputs = ToQStringList(job.inputs);
        // A single archive must keep the order in which the user chose the files; for a batch the
        // order is not part of what is tested.
        QCOMPARE(mode == 4 ? Sorted(jobInputs) : jobInputs, full(inputs));

        if (proposed.isEmpty()) {
            QCOMPARE(w.choosers.calls.size(), 1);   // the folder chooser only
        } else {
            QCOMPARE(w.choosers.calls.size(), 2);
            const ChooserCall& save = w.choosers.calls[1];
            QCOMPARE(save.kind, QString("save"));
            QCOMPARE(save.title, QString("选择压缩后要保存的文件名和位置"));
            QCOMPARE(save.filter, QString("zub(*.zub)"));
            QCOMPARE(save.suffix, QString("zub"));
            QCOMPARE(save.proposed, Path(proposed));
            // For the rows with a proposal the fake confirms it unchanged, so the job must write
            // to exactly that path.
            QCOMPARE(QString::fromStdString(job.outputPath), Path(proposed));
        }
        const ChooserCall& first = w.choosers.calls[0];
        QCOMPARE(first.title, QString(command == "packFilesButton" ? "选择要压缩的文件" : "选择要压缩的文件夹"));
        if (command == "packFilesButton") QVERIFY(first.filter.startsWith("(*.*)"));

        QCOMPARE(w.messages.shown.size(), 1);
        QVERIFY2(w.messages.shown[0].text.startsWith("成功压缩,"), qPrintable(w.messages.shown[0].text));
        QCOMPARE(w.messages.shown[0].caption, QString("压缩成功"));
        // The line above the bar has to be the beginning of the message, not all of it: a batch's
        // message goes on with the folder in a second line.
        QVERIFY2(w.messages.shown[0].text.startsWith(w.DetailLine()), qPrintable(w.DetailLine()));
        // A batch may write several archives, so its folder is opened; a single archive is pointed
        // out in the file manager. One request is made and never both.
        if (mode == 4) {
            QCOMPARE(w.shell.folders, QStringList{Path(baseFolder)});
            QVERIFY(w.shell.selected.isEmpty());
        } else {
            QCOMPARE(w.shell.selected, QStringList{Path(proposed)});
            QVERIFY(w.shell.folders.isEmpty());
        }
        QVERIFY(w.StartButtonsEnabled(true));

        QStringList names;
        for (const QString& archivePath : full(archives)) {
            const ReadArchive archive = ReadBack(archivePath);
            QVERIFY2(archive.ok, qPrintable(archivePath + ": " + archive.error));
            QCOMPARE(archive.userId, 6);
            QCOMPARE(archive.adPageId, 8);
            // Names from all archives of the row are gathered first and sorted once after the
            // loop.
            for (const auto& [name, entry] : archive.entries) names.append(name);
        }
        QCOMPARE(Sorted(names), entries);
        QVERIFY(!QFileInfo::exists(Path("batch/.git.zub")));
    }

    // The proposed archive is named after the first chosen file that gets packed: one the job leaves out
    // (a colon in its name) does not name it, whether chosen or dropped.
    void proposedNameSkipsLeftOutFiles()
    {
        // The file system of the temporary folder must allow a colon in a name, as those on Linux
        // usually do.
        WriteFile(Path("named/c:d.txt"), "left out");
        WriteFile(Path("named/e.txt"), "packed");
        Window w;
        w.dialog.show();
        w.choosers.files = QStringList{Path("named/c:d.txt"), Path("named/e.txt")};
        // Cancels the save chooser, so that only its proposal is looked at: two calls are
        // recorded, no job starts and the overwrite question never comes up.
        w.choosers.save = [](const QString&) { return std::optional<QString>(); };
        w.Click("packFilesButton");
        QCOMPARE(w.choosers.calls.size(), 2);
        QCOMPARE(w.choosers.calls[1].proposed, Path("named/e.zub"));

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Path("named/c:d.txt")), QUrl::fromLocalFile(Path("named/e.txt"))});
        // The events of a drag are built by hand and sent straight to the dialog, as there is no
        // drag by mouse on a headless screen. The enter event comes first, as in a real drag.
        QDragEnterEvent enter(w.dialog.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w.dialog, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(w.dialog.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w.dialog, &drop);
        // Polled, so that the save chooser may also open from the event loop after the drop event
        // has returned. The count goes from 2 to 3 because a drop opens no file chooser.
        QTRY_COMPARE(w.choosers.calls.size(), 3);
        QCOMPARE(w.choosers.calls[2].proposed, Path("named/e.zub"));
        QVERIFY(!w.dialog.IsJobRunning());
    }

    void cancelledChooserStartsNothing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("chooseSomething");   // the first chooser answers; the save chooser is cancelled
        QTest::newRow("file chooser") << "packFilesButton" << false;
        QTest::newRow("save chooser after files") << "packFilesButton" << true;
        QTest::newRow("folder chooser") << "packFolderButton" << false;
        QTest::newRow("save chooser after a folder") << "packFolderButton" << true;
        QTest::newRow("batch folder chooser") << "packEachButton" << false;
    }

    void cancelledChooserStartsNothing()
    {
        QFETCH(QString, command);
        QFETCH(bool, chooseSomething);
        Window w;
        w.dialog.show();
        WriteFile(Path("cancel/a.txt"), "a");
        WriteFile(Path("cancel/photos/p.txt"), "p");
        // Both answers are set for the sake of simplicity; each command takes the one it needs.
        // Without them the first chooser counts as cancelled.
        if (chooseSomething) {
            w.choosers.files = QStringList{Path("cancel/a.txt")};
            w.choosers.folder = ChosenFolder{Path("cancel/photos"), "photos"};
        }
        w.choosers.save = [](const QString&) { return std::nullopt; };
        QSignalSpy finished(&w.dialog, &PackerDlg::jobFinishedHandled);
        w.Click(command.toLatin1().constData());
        // Two calls when the first chooser answered and the save chooser was cancelled, one when
        // the first was cancelled: no later chooser may open after a cancel.
        QCOMPARE(w.choosers.calls.size(), chooseSomething ? 2 : 1);
        QVERIFY(!w.dialog.IsJobRunning());
        QVERIFY(w.StartButtonsEnabled(true));
        // The end of a job is handled from the event loop, so the loop has to run for a moment
        // before a count of 0 means anything.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(w.shell.selected.isEmpty() && w.shell.folders.isEmpty());
        // Hidden files are listed as well, so a temporary file left behind would show up beside
        // the two inputs.
        QCOMPARE(QDir(Path("cancel")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"a.txt", "photos"}));
    }

    // The bar and the text follow the reports; the buttons stay disabled until the job's end is handled.
    void progressAndButtonsDuringAJob()
    {
        // Random data keeps the packer working long enough to report several times, while the
        // 200000 equal bytes of the second file pack to very little; the percentage must rise
        // steadily over both.
        WriteFile(Path("progress/big.bin"), RandomBytes(1500000, 4));
        WriteFile(Path("progress/small.txt"), QByteArray(200000, 'x'));
        Window w;
        w.dialog.show();
        w.choosers.files = QStringList{Path("progress/big.bin"), Path("progress/small.txt")};
        QStringList texts;
        QList<int> percents;
        // Turns false at the first report that finds a start button enabled and then stays false,
        // so a single slip among many reports is not lost.
        bool buttonsDisabledAtEveryReport = true;
        connect(&w.dialog, &PackerDlg::progressShown, this, [&](int percent, const QString& text) {
            percents.append(percent);
            texts.append(text);
            buttonsDisabledAtEveryReport = buttonsDisabledAtEveryReport && w.StartButtonsEnabled(false);
        });

        QStringList details;
        connect(&w.dialog, &PackerDlg::detailShown, this, [&](const QString& text) { details.append(text); });

        QSignalSpy finished(&w.dialog, &PackerDlg::jobFinishedHandled);
        w.Click("packFilesButton");
        // The event loop has not run since the click, so the end of the job cannot have been
        // handled yet, however fast the worker is.
        QVERIFY(w.StartButtonsEnabled(false));   // disabled as soon as the job starts
        QVERIFY(w.Button("cancelButton")->isEnabled());   // it stops the job
        QVERIFY(w.dialog.IsJobRunning());
        QVERIFY(finished.wait(30000));
        QVERIFY(w.StartButtonsEnabled(true));
        QVERIFY(buttonsDisabledAtEveryReport);
        // The line above the bar names the file being packed while the job runs, then says what was made.
        QVERIFY2(details.filter(QRegularExpression("^正在压缩 (big\\.bin|small\\.txt)")).size() >= 1,
                 qPrintable(details.join(" | ")));
        // The status line and the end message tell the same: done, and where the archive is.
        QCOMPARE(details.last(), "成功压缩,已生成 " + Path("progress/big.zub"));
        QCOMPARE(w.messages.shown.size(), 1);
        // The two texts must be equal for a single archive, not merely begin alike as for a batch.
        QCOMPARE(w.messages.shown[0].text, details.last());
        QCOMPARE(w.dialog.focusWidget(), w.Button("packFilesButton"));

        QVERIFY2(texts.size() >= 3, qPrintable(texts.join(' ')));
        QCOMPARE(texts.last(), QString("打包完成"));
        QCOMPARE(percents.last(), 100);
        const QRegularExpression percentText("^(\\d+)%$");
        // Leaves out the last report, which is checked above. Each earlier text must be the bar's
        // own number, such as "37%" beside 37. It may repeat but never fall, and it stays below
        // 100, since 100 belongs to the finished job.
        for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
            const auto match = percentText.match(texts[i]);
            QVERIFY2(match.hasMatch(), qPrintable(texts[i]));
            QCOMPARE(match.captured(1).toInt(), percents[i]);
            QVERIFY(percents[i] < 100);
            if (i > 0) QVERIFY(percents[i] >= percents[i - 1]);
        }
        QCOMPARE(w.Control<QLabel>("percentLabel")->text(), QString("打包完成"));
        QCOMPARE(w.Control<QProgressBar>("progressBar")->value(), 100);
        QVERIFY(ReadBack(Path("progress/big.zub")).ok);
        QVERIFY(w.dialog.grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_window_done.png")));

        // A second job starts from nothing: while its overwrite question is open, neither the bar, the
        // percentage nor the line above it tells of the first job's end.
        texts.clear();
        w.choosers.files = QStringList{Path("progress/small.txt")};
        // Points the second job at the archive of the first. The proposal alone would be
        // small.zub, which does not exist, and the overwrite question would not be asked.
        w.choosers.save = [&](const QString&) { return std::optional<QString>(Path("progress/big.zub")); };
        QString shownWhileAsking;
        w.messages.answer = [&] {
            shownWhileAsking = QString("%1 | %2 | %3")
                                   .arg(w.Control<QProgressBar>("progressBar")->value())
                                   .arg(w.Control<QLabel>("percentLabel")->text(), w.Control<QLabel>("detailLabel")->text());
            // QVERIFY contains a plain return, which does not compile in a lambda that returns
            // bool. The inner lambda returns nothing and so gives the macro a place to stand.
            [&] { QVERIFY(w.dialog.grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_window_asking.png"))); }();
            return true;
        };
        w.Click("packFilesButton");
        // Reset by the click itself, before the event loop has run, so the end of the first job is
        // not visible even for a moment.
        QCOMPARE(w.Control<QLabel>("percentLabel")->text(), QString("0%"));
        QCOMPARE(w.Control<QProgressBar>("progressBar")->value(), 0);
        QVERIFY(finished.wait(30000));
        // The parts are the bar's value, the percentage text and the line above the bar, read
        // while the question was open.
        QCOMPARE(shownWhileAsking, QString("0 | 0% | 文件已存在,等待确认是否覆盖…"));
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.last(), QString("打包完成"));
        QCOMPARE(w.messages.shown.size(), 2);
        QCOMPARE(w.messages.shown[1].text, w.DetailLine());
    }

    void overwriteQuestion_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void overwriteQuestion()
    {
        QFETCH(bool, replace);
        // Each row has a folder of its own, so the archive written for "yes" cannot be there when
        // "no" runs.
        const QString folder = Path(replace ? "overwrite-yes" : "overwrite-no");
        WriteFile(folder + "/doc.txt", "new contents");
        // Not a real archive, only known bytes: if they are still there afterwards, the file was
        // not touched.
        WriteFile(folder + "/doc.zub", "the old archive");
        Window w;
        w.dialog.show();
        w.choosers.files = QStringList{folder + "/doc.txt"};
        bool buttonsDisabledWhileAsking = false;
        w.messages.answer = [&] {
            buttonsDisabledWhileAsking = w.StartButtonsEnabled(false);
            return replace;
        };
        QVERIFY(w.RunJob("packFilesButton"));

        QCOMPARE(w.messages.asked.size(), 1);
        QCOMPARE(w.messages.asked[0].text, "文件“doc.zub”已存在,是否覆盖?\n\n所在文件夹: " + folder);
        QCOMPARE(w.messages.asked[0].caption, QString("文件存在提示"));
        QVERIFY(buttonsDisabledWhileAsking);
        QVERIFY(w.StartButtonsEnabled(true));
        QCOMPARE(w.dialog.focusWidget(), w.Button("packFilesButton"));
        if (replace) {
            const ReadArchive archive = ReadBack(folder + "/doc.zub");
            QVERIFY2(archive.ok, qPrintable(archive.error));
            QCOMPARE(archive.entries.at("doc.txt").data, QByteArray("new contents"));
            QCOMPARE(w.messages.shown.size(), 1);
            QCOMPARE(w.messages.shown[0].text, "成功压缩,已生成 " + folder + "/doc.zub");
            // The answer yes counts as a normal success and is shown in the file manager like a
            // first packing.
            QCOMPARE(w.shell.selected, QStringList{folder + "/doc.zub"});
        } else {
            // Nothing was packed: no success message and no file manager; the status says so.
            QCOMPARE(Contents(folder + "/doc.zub"), QByteArray("the old archive"));
            QVERIFY(w.messages.shown.isEmpty());
            QVERIFY(w.shell.selected.isEmpty() && w.shell.folders.isEmpty());
            QCOMPARE(w.Control<QLabel>("percentLabel")->text(), QString("未写入"));
            QCOMPARE(w.Control<QLabel>("detailLabel")->text(), QString("文件已存在,未覆盖,没有写入任何文件。"));
        }
        // The same two files in both rows: nothing else may be left in the folder, hidden or not,
        // whether the archive was replaced or kept.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"doc.txt", "doc.zub"}));
    }

    // Esc (or the close box) while a job runs stops the job at once: the archive being written is removed,
    // the earlier one of that name stays as it was, and the window closes without another message.
    void escDuringAJobCancelsIt()
    {
        const QString folder = Path("esc");
        // 6 MB that hardly compress, so that the packer is still at work when the key arrives.
        WriteFile(folder + "/big.bin", RandomBytes(6000000, 5));
        // Does two things: it makes the window ask, which gives the test its moment to act, and
        // its known contents show later whether the earlier archive survived.
        WriteFile(folder + "/big.zub", "old");
        Window w;
        w.dialog.show();
        w.choosers.files = QStringList{folder + "/big.bin"};
        bool runningAtEsc = false;
        // The question holds the worker; Esc is pressed as soon as the worker goes on packing.
        w.messages.answer = [&] {
            // Pressing Esc inside the answer would be too early, as the worker is still waiting
            // then. The zero timer fires when the event loop turns again, after the answer has
            // been returned.
            QTimer::singleShot(0, &w.dialog, [&] {
                runningAtEsc = w.dialog.IsJobRunning() && w.StartButtonsEnabled(false);
                QTest::keyClick(&w.dialog, Qt::Key_Escape);
            });
            return true;
        };
        QSignalSpy finished(&w.dialog, &PackerDlg::jobFinishedHandled);
        QSignalSpy rejected(&w.dialog, &QDialog::rejected);
        QElapsedTimer clock;
        w.Click("packFilesButton");
        clock.start();
        // Waits for the closing of the window and not for the end of the job, because the order of
        // the two is checked next.
        QVERIFY2(rejected.wait(30000), "waited for the window to close after Esc");
        qInfo("closed %lld ms after the job started", static_cast<long long>(clock.elapsed()));
        QVERIFY(runningAtEsc);
        // The spy on the job's end must already have one entry when rejected arrives; with none,
        // the window would have closed over a job that was not finished.
        QCOMPARE(finished.count(), 1);   // the end of the job was handled before the window closed
        QVERIFY(!w.dialog.isVisible());
        QCOMPARE(w.dialog.result(), int(QDialog::Rejected));
        QVERIFY(!w.dialog.IsJobRunning());
        QVERIFY(w.dialog.LastResult().cancelled);
        QCOMPARE(Contents(folder + "/big.zub"), QByteArray("old"));
        // The archive being written must be gone under whatever name it had, so the whole folder
        // is compared.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"big.bin", "big.zub"}));
        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(w.shell.selected.isEmpty());
        QCOMPARE(w.Control<QLabel>("percentLabel")->text(), QString("已取消"));
    }

    // A job cancelled while the window stays: "已取消", nothing left behind, the window ready for the next
    // job with the focus on the button that started it. While the job runs the line above the bar names
    // the file, the speed and, after a while, the time left; Enter does not stop the job.
    void cancelledJobKeepsTheWindow()
    {
        const QString folder = Path("cancel-stay");
        // 48 << 20 is 50331648 bytes. The job has to last until a report states the time left,
        // because the callback below cancels only then.
        WriteFile(folder + "/big.bin", RandomBytes(48 << 20, 6));
        Window w;
        w.dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.dialog, 30000));
        w.choosers.files = QStringList{folder + "/big.bin"};
        bool enterIgnored = false;
        QWidget* focusDuringJob = &w.dialog;
        QStringList details;
        connect(&w.dialog, &PackerDlg::detailShown, this, [&](const QString& text) {
            details.append(text);
            // Waits for the first report with the time left. The second condition stops a further
            // pass once the job is being cancelled, since reports, such as the one about
            // cancelling, still come through this same signal.
            if (!text.contains("剩余") || w.dialog.IsCancelling()) return;
            QVERIFY(w.dialog.grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_window_running.png")));
            QTest::keyClick(&w.dialog, Qt::Key_Return);
            // Read right after the key press, from inside a progress report, so the job has had no
            // chance to end in between. It also proves that the callback got this far, as
            // focusDuringJob starts out with the value expected of it.
            enterIgnored = w.dialog.isVisible() && w.dialog.IsJobRunning();
            focusDuringJob = w.dialog.focusWidget();
            w.dialog.CancelJob();
        });
        QVERIFY(w.RunJob("packFilesButton"));
        // A line that matches is "正在压缩 big.bin   速度 12.5 MB/s   剩余 0:03". The three blanks between
        // the parts count, and both ends are anchored, so nothing may follow the time.
        const QRegularExpression running("^正在压缩 big\\.bin   速度 [0-9.]+ [KM]B/s   剩余 [0-9]+:[0-9]{2}$");
        QVERIFY2(!details.filter(running).isEmpty(), qPrintable(details.join(" | ")));
        QVERIFY(enterIgnored);
        QCOMPARE(focusDuringJob, &w.dialog);   // never a read-only ID box, where Enter would close
        QVERIFY(w.dialog.isVisible());
        QCOMPARE(w.Control<QLabel>("percentLabel")->text(), QString("已取消"));
        QCOMPARE(w.Control<QLabel>("detailLabel")->text(), QString("已取消,正在写入的压缩包已删除,没有生成压缩包。"));
        QVERIFY(details.contains("正在取消…"));
        // With no earlier archive in the folder, the input must be the only file left.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"big.bin"}));
        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(w.shell.selected.isEmpty());
        QVERIFY(w.StartButtonsEnabled(true));
        QCOMPARE(w.dialog.focusWidget(), w.Button("packFilesButton"));
        QVERIFY(w.dialog.grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_window_cancelled.png")));
        // Frees the 48 MB at once instead of keeping them until the temporary folder goes at the
        // end of the run.
        QFile::remove(folder + "/big.bin");
    }

    // The visible "取  消" during a job stops the job and the window stays, saying so; pressed again
    // with no job running it closes the window as before.
    void cancelButtonStopsTheJob()
    {
        const QString folder = Path("cancel-button");
        WriteFile(folder + "/big.bin", RandomBytes(6000000, 8));
        // The earlier archive makes the window ask, as in the Esc test, and must come through the
        // cancel unchanged.
        WriteFile(folder + "/big.zub", "old");
        Window w;
        w.dialog.show();
        w.choosers.files = QStringList{folder + "/big.bin"};
        bool enabledDuringJob = false;
        // The question holds the worker; the button is pressed as soon as the worker goes on packing.
        w.messages.answer = [&] {
            QTimer::singleShot(0, &w.dialog, [&] {
                enabledDuringJob = w.dialog.IsJobRunning() && w.Button("cancelButton")->isEnabled();
                w.Click("cancelButton");
            });
            return true;
        };
        QVERIFY(w.RunJob("packFilesButton"));
        QVERIFY(enabledDuringJob);
        QVERIFY(w.dialog.isVisible());
        QVERIFY(w.dialog.LastResult().cancelled);
        QCOMPARE(w.Control<QLabel>("percentLabel")->text(), QString("已取消"));
        QCOMPARE(w.Control<QLabel>("detailLabel")->text(), QString("已取消,正在写入的压缩包已删除,没有生成压缩包。"));
        // The bar goes back to empty, so it does not suggest that part of an archive was made.
        QCOMPARE(w.Control<QProgressBar>("progressBar")->value(), 0);
        QCOMPARE(Contents(folder + "/big.zub"), QByteArray("old"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"big.bin", "big.zub"}));
        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(w.StartButtonsEnabled(true));
        QVERIFY(w.dialog.grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_window_cancel_button.png")));

        // The same button, now with no job. The result is Accepted, whereas Esc gives Rejected.
        w.Click("cancelButton");
        QVERIFY(!w.dialog.isVisible());
        QCOMPARE(w.dialog.result(), int(QDialog::Accepted));
        QFile::remove(folder + "/big.bin");
    }

    // Files and folders dropped onto the window are packed into one archive as "压缩文件" packs chosen
    // files; the save chooser proposes the name of the first. While a job runs, drops are refused.
    void dropPacksLikePackFiles()
    {
        WriteFile(Path("drop/photos/p.jpg"), RandomBytes(3000, 7));
        WriteFile(Path("drop/one.txt"), "one");
        // An archive under the name that will be proposed, so the job stops at the overwrite
        // question and the refusal of drops can be tried while it surely runs.
        WriteFile(Path("drop/photos.zub"), "old");
        Window w;
        w.dialog.show();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Path("drop/photos")), QUrl::fromLocalFile(Path("drop/one.txt"))});
        // Sends one drag-enter event to the dialog and tells whether it was accepted. It is used
        // before the job and, from inside the answer, during it.
        auto dragEnterAccepted = [&](const QMimeData* mime) {
            QDragEnterEvent enter(w.dialog.rect().center(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w.dialog, &enter);
            return enter.isAccepted();
        };
        QMimeData web;
        // A web address is no local file that could be packed, so the drag is refused as it
        // enters.
        web.setUrls({QUrl("http://www.zubri.example/a.txt")});
        QVERIFY(!dragEnterAccepted(&web));
        bool refusedWhileRunning = false;
        w.messages.answer = [&] {   // the worker waits for the answer: the job is running
            refusedWhileRunning = w.dialog.IsJobRunning() && !dragEnterAccepted(&data);
            return true;
        };

        QVERIFY(dragEnterAccepted(&data));
        QSignalSpy finished(&w.dialog, &PackerDlg::jobFinishedHandled);
        QDropEvent drop(w.dialog.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w.dialog, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY2(finished.wait(30000), "waited for the job started by the drop to end");

        // One call only: the dropped items replace the first chooser, and the job goes straight to
        // the save chooser.
        QCOMPARE(w.choosers.calls.size(), 1);
        QCOMPARE(w.choosers.calls[0].kind, QString("save"));
        QCOMPARE(w.choosers.calls[0].proposed, Path("drop/photos.zub"));
        QVERIFY(refusedWhileRunning);
        const ReadArchive archive = ReadBack(Path("drop/photos.zub"));
        QVERIFY2(archive.ok, qPrintable(archive.error));
        QStringList names;
        for (const auto& [name, entry] : archive.entries) names.append(name);
        // Already in order because the entries come out of a sorted map. Both dropped items lie at
        // the top level, and the folder keeps its name in front of its file.
        QCOMPARE(names, QStringList({"one.txt", "photos", "photos\\p.jpg"}));
        QCOMPARE(w.messages.shown.size(), 1);
        QCOMPARE(w.messages.shown[0].text, "成功压缩,已生成 " + Path("drop/photos.zub"));
        QCOMPARE(w.dialog.focusWidget(), w.Button("packFilesButton"));
    }

    // The batch over the same folder again: asked once, before anything is written, about the archives it
    // would replace (how many, their names). Replaced, the end message says so in one line, naming none
    // of the batch's own earlier archives as not packed; kept, their items are skipped and nothing changes.
    void batchCanBeRepeated()
    {
        WriteFile(Path("again/x.txt"), "text");
        // x.txt and x.doc would both give x.zub. One of them gets that name and x.txt.zub is the
        // other archive, so three items still make three archives.
        WriteFile(Path("again/x.doc"), "document");
        WriteFile(Path("again/sub/y.txt"), "y");
        Window w;
        w.dialog.show();
        w.choosers.folder = ChosenFolder{Path("again"), "again"};
        QVERIFY(w.RunJob("packEachButton"));
        const QStringList archives = {"sub.zub", "x.txt.zub", "x.zub"};
        QCOMPARE(QDir(Path("again")).entryList({"*.zub"}, QDir::Files | QDir::Hidden), archives);
        QMap<QString, QByteArray> first;
        // Keeps the bytes of the first run to compare both later runs with.
        for (const QString& name : archives) first[name] = Contents(Path("again/") + name);
        QVERIFY(w.messages.asked.isEmpty());
        // The numbers are the archives made, how many of those replaced one, and the items
        // skipped. The three runs below give 3, 0, 0, then 3, 3, 0, then 0, 0, 3.
        const QString counts = "生成 %1 个压缩包(其中替换已有的 %2 个),跳过 %3 个已有压缩包的项。";
        const QString where = "\n所在文件夹: " + Path("again");
        QCOMPARE(w.messages.shown[0].text, "成功压缩," + counts.arg(3).arg(0).arg(0) + where);

        QString shownWhileAsking;
        w.messages.choice = [&] {
            shownWhileAsking = w.Control<QLabel>("percentLabel")->text() + " | " + w.Control<QLabel>("detailLabel")->text();
            return true;
        };
        QVERIFY(w.RunJob("packEachButton"));
        QCOMPARE(w.messages.asked.size(), 1);
        const ShownMessage& question = w.messages.asked[0];
        QCOMPARE(question.caption, QString("文件存在提示"));
        QCOMPARE(question.text, "要生成的压缩包中有 3 个已存在:\nsub.zub\nx.txt.zub\nx.zub\n\n所在文件夹: " + Path("again") +
                                    "\n\n全部覆盖,还是跳过这些项、保留已有的压缩包?");
        QCOMPARE(w.messages.choices, QStringList({"全部覆盖", "跳过这些项"}));
        QCOMPARE(shownWhileAsking, QString("0% | 文件已存在,等待确认是否覆盖…"));
        QCOMPARE(w.messages.shown.size(), 2);
        QCOMPARE(w.messages.shown[1].caption, QString("压缩成功"));
        QCOMPARE(w.messages.shown[1].kind, MessageKind::Information);
        QCOMPARE(w.messages.shown[1].text, "成功压缩," + counts.arg(3).arg(3).arg(0) + where);
        // The line above the bar has the counts without the folder, which only the message adds.
        QCOMPARE(w.DetailLine(), "成功压缩," + counts.arg(3).arg(3).arg(0));
        QCOMPARE(w.Control<QLabel>("percentLabel")->text(), QString("打包完成"));
        // Packing unchanged items again gives the same bytes, and the archives of the first run
        // did not become inputs of the second.
        for (const QString& name : archives) QCOMPARE(Contents(Path("again/") + name), first[name]);
        QCOMPARE(QDir(Path("again")).entryList(QDir::Files | QDir::Hidden), QStringList({"sub.zub", "x.doc", "x.txt", "x.txt.zub", "x.zub"}));

        // Changes one input first, so that packing it again would give other bytes. The comparison
        // below then really shows that the kept archive was not written.
        WriteFile(Path("again/x.txt"), "text, changed since");
        w.messages.choice = [] { return false; };
        QVERIFY(w.RunJob("packEachButton"));
        QCOMPARE(w.messages.asked.size(), 2);
        QCOMPARE(w.messages.shown.size(), 3);
        QCOMPARE(w.messages.shown[2].text, "已保留已有的压缩包," + counts.arg(0).arg(0).arg(3) + where);
        QCOMPARE(w.DetailLine(), "已保留已有的压缩包," + counts.arg(0).arg(0).arg(3));
        QCOMPARE(w.Control<QLabel>("percentLabel")->text(), QString("未写入"));
        QCOMPARE(w.Control<QProgressBar>("progressBar")->value(), 0);   // not a full bar beside "未写入"
        for (const QString& name : archives) QCOMPARE(Contents(Path("again/") + name), first[name]);
        // One request from each of the first two runs.
        QCOMPARE(w.shell.folders.size(), 2);   // the run that wrote nothing opens no folder
        QVERIFY(w.dialog.grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_window_batch_kept.png")));
    }

    void keysAndCloseButtons_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");   // -1: the window stays open
        QTest::newRow("Enter on an edit box") << "enter-edit" << int(QDialog::Accepted);
        // On a start button, Enter presses that button and not the dialog's default one, so the
        // window stays open.
        QTest::newRow("Enter on a start button") << "enter-button" << -1;
        QTest::newRow("Esc") << "esc" << int(QDialog::Rejected);
        QTest::newRow("cancel button") << "cancel" << int(QDialog::Accepted);
    }

    void keysAndCloseButtons()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        Window w;
        w.dialog.show();
        // Keyboard focus takes effect only in the active window, so the keys are sent after it has
        // become active.
        QVERIFY(QTest::qWaitForWindowActive(&w.dialog));
        if (action == "enter-edit") {
            w.Control<QLineEdit>("userIdEdit")->setFocus();
            QTest::keyClick(w.Control<QLineEdit>("userIdEdit"), Qt::Key_Return);
        } else if (action == "enter-button") {
            w.Button("packFolderButton")->setFocus();
            QTest::keyClick(w.Button("packFolderButton"), Qt::Key_Return);
            // The test set no folder, so the fake answers as cancelled and the window is left as
            // it was.
            QCOMPARE(w.choosers.calls.size(), 1);   // the folder chooser, cancelled
        } else if (action == "esc") {
            QTest::keyClick(&w.dialog, Qt::Key_Escape);
        } else {
            w.Click("cancelButton");
        }
        QCOMPARE(w.dialog.isVisible(), result == -1);
        if (result != -1) QCOMPARE(w.dialog.result(), result);
    }

    // The end of a job says what happened: failures and left-out items are named; "成功压缩" only when
    // everything was packed.
    void endMessages_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("savedAs");         // "" to confirm the proposal
        QTest::addColumn<QString>("caption");
        // Each part must occur somewhere in the message. {root} stands for the temporary folder
        // and is filled in by the test.
        QTest::addColumn<QStringList>("textHolds");
        QTest::addColumn<bool>("fileManager");
        QTest::addColumn<QString>("status");   // beside the bar, agreeing with the message

        // The folder of the archive does not exist, so it fails on creation, after the choosers
        // have been answered. The message has to name the path that was tried.
        QTest::newRow("archive cannot be created")
            << "packFilesButton" << "data/a.txt" << "no-such-folder/a.zub" << "压缩失败"
            << QStringList{"压缩失败,没有生成压缩包", "{root}/no-such-folder/a.zub", "无法创建"} << false << "压缩失败";
        // Inside an archive "\" separates the parts of a name, so a file with one in its own name
        // is left out. good.txt is still packed, hence the partial result and a file manager that
        // opens all the same.
        QTest::newRow("item left out") << "packFolderButton" << "leftout" << "" << "压缩未全部完成"
                                       << QStringList{"部分内容未能压缩", "{root}/leftout/bad\\name.txt", "反斜杠"} << true
                                       << "部分完成";
        // The folder has only a .git in it, which a batch passes over, so no items remain.
        QTest::newRow("batch with nothing to pack")
            << "packEachButton" << "onlyhidden" << "" << "没有可压缩的内容" << QStringList{"没有找到可以压缩的文件或文件夹"}
            << false << "未写入";
    }

    void endMessages()
    {
        QFETCH(QString, command);
        QFETCH(QString, chosen);
        QFETCH(QString, savedAs);
        QFETCH(QString, caption);
        QFETCH(QStringList, textHolds);
        QFETCH(bool, fileManager);
        QFETCH(QString, status);
        WriteFile(Path("leftout/good.txt"), "good");
        WriteFile(Path("leftout/bad\\name.txt"), "bad");
        WriteFile(Path("onlyhidden/.git/config"), "hidden");

        Window w;
        w.dialog.show();
        w.choosers.files = QStringList{Path(chosen)};
        w.choosers.folder = ChosenFolder{Path(chosen), QFileInfo(Path(chosen)).fileName()};
        if (!savedAs.isEmpty()) w.choosers.save = [&](const QString&) { return std::optional<QString>(Path(savedAs)); };
        QVERIFY(w.RunJob(command.toLatin1().constData()));

        QCOMPARE(w.messages.shown.size(), 1);
        const ShownMessage& shown = w.messages.shown[0];
        QCOMPARE(shown.caption, caption);
        // The loop copies each part because replace changes the string in place and textHolds is
        // to stay as it is.
        for (QString part : textHolds)
            QVERIFY2(shown.text.contains(part.replace("{root}", root_.path())), qPrintable(shown.text));
        QCOMPARE(!w.shell.selected.isEmpty() || !w.shell.folders.isEmpty(), fileManager);
        QVERIFY(w.StartButtonsEnabled(true));
        QCOMPARE(w.Control<QLabel>("percentLabel")->text(), status);
        QVERIFY2(shown.text.startsWith(w.Control<QLabel>("detailLabel")->text()),
                 qPrintable(w.Control<QLabel>("detailLabel")->text()));
        QCOMPARE(w.dialog.focusWidget(), w.Button(command.toLatin1().constData()));
    }

    // The Qt choosers: the labels and titles shown, files without a dot listed, the default suffix, and
    // no question of their own about replacing a file.
    void desktopChoosers()
    {
        WriteFile(Path("choose/README"), "r");
        WriteFile(Path("choose/x.txt"), "x");
        WriteFile(Path("choose/old.zub"), "old");
        QtChoosers choosers;

        QString filterShown;
        QString readmeSize;
        bool readmeListed = false;
        // The list words sizes in the windows' (Chinese) locale, not in the one the system gave Qt.
        const QLocale systemLocale;
        // Set before the chooser is created and put back right after it closes, so the tests that
        // follow run in the locale the run started with.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            dialog->setDirectory(Path("choose"));
            auto* model = dialog->findChild<QFileSystemModel*>();
            auto* view = dialog->findChild<QListView*>("listView");
            // The folder is listed in the background: the user picks README once its row is shown. The
            // row is selected in the view as a click would; QFileDialog::selectFile would not do here, as it
            // leaves the name box alone whenever that box has the focus.
            QTRY_VERIFY2(model->index(Path("choose/x.txt")).isValid() && model->index(Path("choose/README")).isValid(),
                         "waited for the chooser to list choose/x.txt and choose/README");
            // A QTRY_VERIFY2 that fails leaves the lambda early, so this flag tells the test
            // outside whether the listing ever appeared.
            readmeListed = true;
            filterShown = dialog->findChild<QComboBox*>("fileTypeCombo")->currentText();
            QAbstractProxyModel* list = dialog->proxyModel();
            QVERIFY2(list != nullptr, "the chooser lists through the default locale's proxy");
            QCOMPARE(view->model(), static_cast<QAbstractItemModel*>(list));
            // The view works on the proxy, not on the file model, so the row must be translated
            // before it can be selected there.
            const QModelIndex readme = list->mapFromSource(model->index(Path("choose/README")));
            // Column 1 of the file model is the size. README holds the single byte "r", which the
            // Chinese wording shows as "1 字节".
            readmeSize = list->index(readme.row(), 1, readme.parent()).data().toString();
            view->selectionModel()->select(readme, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            QCOMPARE(dialog->selectedFiles(), QStringList{Path("choose/README")});
            // accept is protected in QFileDialog but public in QDialog, so the call goes through
            // the base class; as it is virtual, the file dialog's own version runs.
            static_cast<QDialog*>(dialog)->accept();
        });
        const auto files = choosers.ChooseFiles(nullptr, "选择要压缩的文件", "(*.*) (*)");
        QLocale::setDefault(systemLocale);
        QVERIFY(readmeListed);
        QCOMPARE(readmeSize, QString("1 字节"));
        QCOMPARE(filterShown, QString("(*.*)"));
        QCOMPARE(files, std::optional<QStringList>(QStringList{Path("choose/README")}));

        QString nameShown;
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            nameShown = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            static_cast<QDialog*>(dialog)->accept();
        });
        const auto existing = choosers.ChooseSavePath(nullptr, "选择压缩后要保存的文件名和位置", "zub(*.zub)", "zub",
                                                      Path("choose/old.zub"));
        QCOMPARE(nameShown, QString("old.zub"));
        // The existing file comes back straight from accepting the chooser. The question about
        // replacing it belongs to the window, which asks it once the job has started.
        QCOMPARE(existing, std::optional<QString>(Path("choose/old.zub")));

        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            // The user types once the folder is shown with the proposed file selected.
            auto* view = dialog->findChild<QListView*>("listView");
            QTRY_VERIFY2(view && !view->selectionModel()->selectedRows().isEmpty(),
                         "waited for the chooser to show the proposed old.zub selected");
            // Typed keys need an active window, which can take a while on a busy machine.
            QVERIFY2(QTest::qWaitForWindowActive(dialog, 30000), "waited for the save chooser to become active");
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            edit->setFocus();
            QTRY_VERIFY(edit->hasFocus());
            edit->selectAll();
            // Typed without a suffix: "new" must come back as choose/new.zub, in the folder of the
            // proposal.
            QTest::keyClicks(edit, "new");
            static_cast<QDialog*>(dialog)->accept();
        });
        const auto typed = choosers.ChooseSavePath(nullptr, "t", "zub(*.zub)", "zub", Path("choose/old.zub"));
        QCOMPARE(typed.value_or("<cancelled>"), Path("choose/new.zub"));

        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            // The folder being shown is itself the choice when nothing in it is selected.
            dialog->setDirectory(Path("work/photos"));
            static_cast<QDialog*>(dialog)->accept();
        });
        const auto folder = choosers.ChooseFolder(nullptr, "选择要压缩的文件夹");
        QVERIFY(folder);
        QCOMPARE(folder->path, Path("work/photos"));
        QCOMPARE(folder->displayName, QString("photos"));

        // A chooser that is turned down gives an empty optional, the same answer that the fake
        // uses for a cancel.
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) { dialog->reject(); });
        QVERIFY(!choosers.ChooseFolder(nullptr, "选择要压缩的文件夹"));
    }

    void desktopMessageBoxes()
    {
        QtMessageBoxes boxes;
        for (const bool yes : {true, false}) {
            QString text;
            QString caption;
            OnNextModal<QMessageBox>([&](QMessageBox* box) {
                text = box->text();
                caption = box->windowTitle();
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            // Blocks until the hook has pressed the button, so text and caption are filled when
            // the two lines below read them.
            QCOMPARE(boxes.AskYesNo(nullptr, "文件已存在是否覆盖", "文件存在提示"), yes);
            QCOMPARE(text, QString("文件已存在是否覆盖"));
            QCOMPARE(caption, QString("文件存在提示"));
        }
        // The question as the window asks it, naming the archive; saved for a look. The box is wide
        // enough for its caption beside a title bar's icon and buttons.
        const QString question =
            QString::fromStdString(OverwriteQuestion("/home/user/data/report.zub"));
        int boxWidth = 0;
        OnNextModal<QMessageBox>([&](QMessageBox* box) {
            QVERIFY(QTest::qWaitForWindowExposed(box));
            boxWidth = box->width();
            QVERIFY(box->grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_overwrite_question.png")));
            box->button(QMessageBox::No)->click();
        });
        QVERIFY(!boxes.AskYesNo(nullptr, question, "文件存在提示"));
        QCOMPARE(question, QString("文件“report.zub”已存在,是否覆盖?\n\n所在文件夹: /home/user/data"));
        const int captionWidth = QFontMetrics(QApplication::font()).horizontalAdvance("文件存在提示");
        // 150 pixels beyond the caption leave room for the icon and buttons of the title bar. The
        // box is measured while it is shown, since its width is settled only then.
        QVERIFY2(boxWidth >= captionWidth + 150, qPrintable(QString("box %1 px, caption %2 px").arg(boxWidth).arg(captionWidth)));
        bool shown = false;
        OnNextModal<QMessageBox>([&](QMessageBox* box) {
            shown = box->text() == "成功压缩" && box->windowTitle() == "压缩成功";
            box->button(QMessageBox::Ok)->click();
        });
        boxes.ShowMessage(nullptr, "成功压缩", "压缩成功", MessageKind::Information);
        QVERIFY(shown);

        // The batch's question: its two buttons, the first the default; Esc keeps the archives.
        const QString batchQuestion = QString::fromStdString(BatchOverwriteQuestion(
            {"/home/user/in/a.zub", "/home/user/in/b.zub", "/home/user/in/c.zub", "/home/user/in/d.zub",
             "/home/user/in/e.zub", "/home/user/in/f.zub"}));
        // Of the six archives the count is given in full, but only the first five are listed,
        // a.zub to e.zub; "……" stands for the rest, so f.zub must not appear.
        QVERIFY(batchQuestion.contains("6 个已存在") && batchQuestion.contains("e.zub\n……") && !batchQuestion.contains("f.zub"));
        QStringList buttonTexts;
        OnNextModal<QMessageBox>([&](QMessageBox* box) {
            QVERIFY(QTest::qWaitForWindowExposed(box));
            for (QAbstractButton* button : box->buttons()) buttonTexts.append(button->text());
            // The order of the buttons in a message box depends on the platform's style, so the
            // texts are compared sorted.
            buttonTexts.sort();
            QCOMPARE(box->defaultButton()->text(), QString("全部覆盖"));
            QVERIFY(box->grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_batch_question.png")));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // Esc must give false, the second choice, although the first button is the default:
        // leaving the question without a decision may not overwrite anything.
        QVERIFY(!boxes.AskChoice(nullptr, batchQuestion, "文件存在提示", "全部覆盖", "跳过这些项"));
        QCOMPARE(buttonTexts, QStringList({"全部覆盖", "跳过这些项"}));

        // What a job that left items out says, saved for a look.
        PackResult result;
        result.archivesWritten = {"/home/user/photos.zub"};
        // Two kinds of entries: the first needs no more than its kind, the second also carries the
        // system's own reason.
        result.leftOut = {{"/home/user/photos/a\\b.jpg", PackIssueKind::NameHasBackslash, {}},
                          {"/home/user/photos/secret.txt", PackIssueKind::CannotOpen, "Permission denied"}};
        const JobEndMessage message = EndMessageOf(result);
        bool saved = false;
        OnNextModal<QMessageBox>([&](QMessageBox* box) {
            QVERIFY(QTest::qWaitForWindowExposed(box));
            saved = box->grab().save(QStringLiteral(ZUBRI_ARTIFACT_DIR "/packer_end_message.png"));
            box->button(QMessageBox::Ok)->click();
        });
        boxes.ShowMessage(nullptr, QString::fromStdString(message.text), QString::fromStdString(message.caption),
                          MessageKind::Warning);
        QVERIFY(saved);
    }

    // The file manager is asked over D-Bus to show the archive; without one its folder is opened.
    void desktopShell()
    {
        // Without the daemon there is no private bus to test on, so the test is reported as
        // skipped and not as failed.
        if (PrivateSessionBus::DaemonPath().isEmpty()) QSKIP("dbus-daemon is not installed");
        // Created before the shell object, so that the shell finds this bus as its session bus.
        PrivateSessionBus bus;
        QVERIFY(bus.Started());
        // Catches file and http addresses, so that no real file manager or browser opens during
        // the run.
        UrlSink sink({"file", "http"});
        DesktopShell shell;
        const QString archive = Path("data/report.zub");

        shell.ShowInFileManager(archive);   // nobody on the bus answers
        // Polled because the fallback starts only after the call over the bus has come to nothing.
        // What is opened is the folder, data, and not the archive in it.
        QTRY_COMPARE(sink.opened, QList<QUrl>{QUrl::fromLocalFile(Path("data"))});

        FakeFileManager fileManager;
        QVERIFY(bus.Publish(fileManager));
        shell.ShowInFileManager(archive);
        // This time the file manager gets the address of the archive itself, so it can select the
        // file.
        QTRY_COMPARE(fileManager.shownItems, QStringList{QUrl::fromLocalFile(archive).toString()});

        sink.opened.clear();
        shell.OpenFolder(Path("batch/"));
        shell.OpenUrl(ZUBRI_SERVER_URL);
        QCOMPARE(sink.opened, QList<QUrl>({QUrl::fromLocalFile(Path("batch/")), QUrl(ZUBRI_SERVER_URL)}));
    }

    void dialogFontHasChinese()
    {
        const QFont font = CjkDialogFont("宋体", 9);
        QCOMPARE(font.pointSize(), 9);
        // Looks at the family that was really resolved and not at the name asked for, so it also
        // holds on a machine where "宋体" is missing and another Chinese font steps in.
        QVERIFY(QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(QFontInfo(font).family()));
        const DialogUnits units(6, 12);   // 9-point SimSun at 96 dpi
        // One unit is 6/4 = 1.5 pixels across and 12/8 = 1.5 down. The left edge 28.5 becomes 29
        // and the right edge 79 x 1.5 = 118.5 becomes 119, so the width is 90. The top 160.5
        // becomes 161 and the bottom is 195, so the height is 34 and not the 35 that rounding 34.5
        // would give.
        QCOMPARE(units.Rect(19, 107, 60, 23), QRect(29, 161, 90, 34));   // edges rounded on their own
        // 423 x 1.5 = 634.5 and 159 x 1.5 = 238.5, both rounded up.
        QCOMPARE(QSize(units.X(423), units.Y(159)), QSize(635, 239));
    }

    void reasonsInChinese()
    {
        QCOMPARE(QString::fromStdString(ChineseReason({"/a", PackIssueKind::Missing, {}})), QString("不存在"));
        // The system's English reason is translated and put behind the general one.
        QCOMPARE(QString::fromStdString(ChineseReason({"/a", PackIssueKind::CannotOpen, "Permission denied"})),
                 QString("无法打开: 没有访问权限"));
        // Here the third field is not a system error but the path of the archive in question,
        // which becomes part of the sentence.
        QCOMPARE(QString::fromStdString(ChineseReason({"/in/x.txt", PackIssueKind::ArchiveWouldReplaceItem, "/in/x.zub"})),
                 QString("其压缩包 /in/x.zub 会覆盖本次要压缩的另一项"));
    }

    void longIssueListsAreCut()
    {
        PackResult result;
        result.archivesWritten = {"/in/a.zub"};
        // The items are f0 to f24. The message names the first ten, f0 to f9, and gives the total,
        // so f9 is the last one that must appear and f10 the first that must not.
        for (int i = 0; i < 25; ++i) result.leftOut.push_back({"/in/f" + std::to_string(i), PackIssueKind::Missing, {}});
        const JobEndMessage message = EndMessageOf(result);
        QVERIFY(message.warning);
        const QString text = QString::fromStdString(message.text);
        QVERIFY(text.contains("/in/f9"));
        QVERIFY(!text.contains("/in/f10"));
        QVERIFY(text.contains("共 25 项"));
    }
};

// Sets up the surroundings before the application object exists, since Qt reads these variables
// when it starts. The return value is nonzero when a test failed, which is how a caller learns of
// it.
int main(int argc, char** argv)
{
    // Only when the variable is not set, so the tests can still be run on a real screen by setting
    // it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The choosers remember folders and their view mode in the user's settings: each run starts without
    // them, as on a new machine, and leaves the user's own settings alone.
    QTemporaryDir settings;
    // settings is declared before app and so outlives it; what Qt still stores while shutting down
    // finds its folder in place.
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    // The tests never reach the desktop's own session bus; desktopShell starts a bus of its own.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    PackerWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PackerWindowTest.moc"
