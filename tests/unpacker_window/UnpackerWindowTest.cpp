// The Unpacker window with its real web view, headless: the ad page panel against a web server on
// 127.0.0.1, the local page, the commands with scripted choosers, the reports of a job and closing.
// The extraction engine is played by a recording stand-in here; UnpackerEndToEndTest runs the real one.
#include "TestSupport.h"

#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Translations.h"
#include "unpacker/AdPagePanel.h"
#include "unpacker/AdPageView.h"
#include "unpacker/CommandLine.h"
#include "unpacker/UnpackerDlg.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTreeView>
#include <QRegularExpression>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

using namespace zubri;
using namespace zubri::test;

namespace {

// Receives the file: addresses the desktop would open.
class FolderUrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

// What a frame of the browser's area mostly shows (more than half of its pixels).
enum class Frame { Other, ServerError, White, Black, LocalPage, StartPage };

Frame Classify(const QImage& frame)
{
    qsizetype red = 0, white = 0, black = 0, local = 0, start = 0, all = 0;
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); y += 3) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 3, ++all) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (r > 200 && g < 80 && b < 80) ++red;
            else if (r >= 250 && g >= 250 && b >= 250) ++white;
            else if (r <= 12 && g <= 12 && b <= 12) ++black;
            else if (qAbs(r - 0xf3) <= 3 && qAbs(g - 0xf6) <= 3 && qAbs(b - 0xfa) <= 3) ++local;   // gg.htm's background
            else if (qAbs(r - 0xdb) <= 3 && qAbs(g - 0xea) <= 3 && qAbs(b - 0xfe) <= 3) ++start;   // the test start page's
        }
    }
    if (2 * red > all) return Frame::ServerError;
    if (2 * white > all) return Frame::White;
    if (2 * black > all) return Frame::Black;
    if (2 * local > all) return Frame::LocalPage;
    if (2 * start > all) return Frame::StartPage;
    return Frame::Other;
}

struct Window {
    ScriptedDesktop desktop;
    RecordingEngine engine;
    std::unique_ptr<UnpackerDlg> dialog;
    QList<QUrl> navigations;
    struct Load {
        QUrl url;
        QWebEngineLoadingInfo::LoadStatus status;
        bool errorPage;
    };
    QList<Load> loads;   // every change of the browser's loading, in order

    Window(const UnpackerSettings& settings, const std::vector<std::string>& startArchives = {})
    {
        dialog = std::make_unique<UnpackerDlg>(startArchives, settings, desktop, engine);
        QObject::connect(&dialog->AdPanel(), &AdPagePanel::Navigated,
                         [this](const QUrl& url) { navigations << url; });
        QObject::connect(dialog->Browser().page(), &QWebEnginePage::loadingChanged,
                         [this](const QWebEngineLoadingInfo& info) {
                             loads << Load{info.url(), info.status(), info.isErrorPage()};
                         });
        dialog->show();
    }
    bool LoadEnded(const QUrl& url, QWebEngineLoadingInfo::LoadStatus status) const
    {
        return std::any_of(loads.begin(), loads.end(), [&](const Load& load) {
            return load.url == url && load.status == status;
        });
    }
    bool AnyErrorPage() const
    {
        return std::any_of(loads.begin(), loads.end(), [](const Load& load) { return load.errorPage; });
    }
    ~Window() { dialog.reset(); }

    QPushButton* Button(ExtractCommand command) { return dialog->CommandButton(command); }
    QString PercentText() { return dialog->PercentText()->text(); }
    int Progress() { return dialog->ProgressBar()->value(); }
    bool CommandsEnabled(bool enabled)
    {
        for (ExtractCommand command : kExtractCommands)
            if (Button(command)->isEnabled() != enabled) return false;
        return true;
    }
    // Waits until the browser has loaded url and drawn it.
    bool WaitUntilShowing(const QUrl& url)
    {
        QWebEnginePage* page = dialog->Browser().page();
        const bool shown = WaitUntil([&] { return page->url() == url && !page->isLoading(); });
        Pause(400);
        return shown;
    }
    void Screenshot(const QString& name) { QVERIFY(dialog->grab().save(ArtifactPath(name))); }

    // The browser's area as the window draws it now, recorded.
    QList<Frame> frames;
    QImage lastFrame;
    Frame SampleFrame()
    {
        lastFrame = dialog->grab(dialog->Browser().geometry()).toImage();
        frames << Classify(lastFrame);
        return frames.last();
    }
    qsizetype LoadsStarted(const QUrl& url) const
    {
        return std::count_if(loads.begin(), loads.end(), [&](const Load& load) {
            return load.url == url && load.status == QWebEngineLoadingInfo::LoadStartedStatus;
        });
    }
};

// Calls the panel from a thread of its own, as the engine's worker does, without waiting for pages.
void HeadersFromWorker(IAdPagePanel& panel, const QList<QPair<int32_t, int32_t>>& headers)
{
    std::thread worker([&] {
        for (const auto& [adPageId, userId] : headers) panel.OnArchiveHeader(adPageId, userId);
    });
    worker.join();
}

void Touch(const QString& path)
{
    std::ofstream(path.toStdString()) << "x";
}

// The value of a script run in the page, waited for.
QVariant Evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    WaitUntil([&] { return done; });
    return result;
}

// Drags the files over the window and drops them; whether the window took the drag.
bool Drop(QWidget& window, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return true;
}

} // namespace

class UnpackerWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startPageThenAdPage()
    {
        TestWebServer server;
        Window window(SettingsFor(server.Base()));
        QVERIFY(server.WaitForRequest("/gg/A.php"));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        window.Screenshot("unpacker-start-page.png");

        // A job's two reads of one archive with IDs 8 and 6: the first navigates, the second not.
        HeadersFromWorker(window.dialog->AdPanel(), {{8, 6}, {8, 6}});
        const QUrl adPage(server.Base() + "/gg/8.php?yhid=6");
        QVERIFY(server.WaitForRequest("/gg/8.php?yhid=6"));
        QVERIFY(window.WaitUntilShowing(adPage));
        window.Screenshot("unpacker-ad-page.png");
        QCOMPARE(window.navigations, (QList<QUrl>{QUrl(server.Base() + "/gg/A.php"), adPage}));
        QCOMPARE(server.Requests(), (QStringList{"/gg/A.php", "/gg/8.php?yhid=6"}));
        QCOMPARE(window.dialog->AdPanel().HeaderReads(), 2);
    }

    // Requests made on the worker are carried out on the window's thread in the order made.
    void navigationsKeepTheirOrder()
    {
        TestWebServer server;
        Window window(SettingsFor(server.Base()));
        HeadersFromWorker(window.dialog->AdPanel(), {{1, 6}, {2, 6}, {3, 6}, {1, 6}, {2, 6}, {3, 6}});
        QVERIFY(WaitUntil([&] { return window.navigations.size() == 6; }));
        QCOMPARE(window.navigations.size(), 6);
        QStringList paths;
        for (const QUrl& url : window.navigations) paths << url.toString().mid(server.Base().size());
        QCOMPARE(paths, (QStringList{"/gg/A.php", "/gg/1.php?yhid=6", "/gg/3.php?yhid=6", "/gg/1.php?yhid=6",
                                     "/gg/2.php?yhid=6", "/gg/3.php?yhid=6"}));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/3.php?yhid=6")));
    }

    void localPageWhenServerUnreachable()
    {
        const QString base = UnusedServerBase();
        Window window(SettingsFor(base));
        const QUrl localPage = window.dialog->AdPanel().FallbackPageUrl();
        QCOMPARE(localPage, QUrl::fromLocalFile(UNPACKER_LOCAL_PAGE));   // the copy beside the program
        QVERIFY(QFile::exists(localPage.toLocalFile()));
        QVERIFY(window.WaitUntilShowing(localPage));
        window.Screenshot("unpacker-local-page.png");
        Pause(500);
        QCOMPARE(window.navigations, (QList<QUrl>{QUrl(base + "/gg/A.php"), localPage}));

        // Each navigation of the panel may fall back once: the ad page does too.
        HeadersFromWorker(window.dialog->AdPanel(), {{8, 6}});
        QVERIFY(WaitUntil([&] { return window.navigations.size() == 4; }));
        QCOMPARE(window.navigations.size(), 4);
        QCOMPARE(window.navigations[2], QUrl(base + "/gg/8.php?yhid=6"));
        QCOMPARE(window.navigations[3], localPage);
        QVERIFY(window.WaitUntilShowing(localPage));
        QVERIFY(!window.AnyErrorPage());   // the browser never showed a page of its own
    }

    // A server that answers with an HTTP error: its error page is not shown either.
    void localPageWhenServerAnswersWithAnError()
    {
        TestWebServer server;
        server.errorStatus["/gg/A.php"] = 500;
        Window window(SettingsFor(server.Base()));
        const QUrl localPage = window.dialog->AdPanel().FallbackPageUrl();
        QVERIFY(window.WaitUntilShowing(localPage));
        QCOMPARE(window.navigations, (QList<QUrl>{QUrl(server.Base() + "/gg/A.php"), localPage}));
        QVERIFY(!window.AnyErrorPage());
        window.Screenshot("unpacker-local-page-after-http-error.png");
    }

    // A server answering a page of the panel with an error status, with or without a page of its own:
    // no frame of the browser ever shows that page, nor a white one between it and the local page,
    // which is loaded once.
    void serverErrorPagesNeverShow_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("start page, 404 with a page") << "/gg/A.php" << 404 << QByteArray(kServerErrorPage);
        QTest::newRow("start page, 500 with a page") << "/gg/A.php" << 500 << QByteArray(kServerErrorPage);
        QTest::newRow("start page, 500 empty") << "/gg/A.php" << 500 << QByteArray();
        QTest::newRow("ad page, 404 with a page") << "/gg/8.php?yhid=6" << 404 << QByteArray(kServerErrorPage);
        QTest::newRow("ad page, 500 empty") << "/gg/8.php?yhid=6" << 500 << QByteArray();
    }
    void serverErrorPagesNeverShow()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TestWebServer server;
        server.errorStatus[target] = status;
        server.errorBody = body;
        Window window(SettingsFor(server.Base()));
        const QUrl localPage = window.dialog->AdPanel().FallbackPageUrl();
        if (target != "/gg/A.php") {
            QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
            window.frames.clear();
            HeadersFromWorker(window.dialog->AdPanel(), {{8, 6}});
        }
        QVERIFY2(WaitUntil([&] { return window.SampleFrame() == Frame::LocalPage; }),
                 "waited for the local page to fill the browser");
        QVERIFY(server.Requests().contains(target));
        QVERIFY(window.lastFrame.save(ArtifactPath("unpacker-after-server-error.png")));
        const QString seen = QStringLiteral("%1 frames, %2 of the server's error page, %3 white")
                                 .arg(window.frames.size())
                                 .arg(window.frames.count(Frame::ServerError))
                                 .arg(window.frames.count(Frame::White));
        QVERIFY2(!window.frames.contains(Frame::ServerError), qPrintable(seen));
        QVERIFY2(!window.frames.contains(Frame::White), qPrintable(seen));
        QCOMPARE(window.navigations.last(), localPage);
        QCOMPARE(window.LoadsStarted(localPage), 1);
    }

    // Until its first page has drawn itself the browser shows the window's background: never the
    // black and then white of a web view that has not drawn yet.
    void nothingBlackOrWhiteBeforeTheFirstPage()
    {
        TestWebServer server;
        Window window(SettingsFor(server.Base()));
        QVERIFY2(WaitUntil([&] { return window.SampleFrame() == Frame::StartPage; }),
                 "waited for the start page to fill the browser");
        const QString seen = QStringLiteral("%1 frames, %2 black, %3 white")
                                 .arg(window.frames.size())
                                 .arg(window.frames.count(Frame::Black))
                                 .arg(window.frames.count(Frame::White));
        QVERIFY2(!window.frames.contains(Frame::Black), qPrintable(seen));
        QVERIFY2(!window.frames.contains(Frame::White), qPrintable(seen));
        QVERIFY(!window.dialog->Browser().IsCovered());
        QVERIFY(window.dialog->grab().save(ArtifactPath("unpacker-first-page.png")));
    }

    // The local page missing as well: its load fails too, with no second fallback and no error page.
    void missingLocalPageDoesNotLoop()
    {
        QTemporaryDir folder;
        UnpackerSettings settings = SettingsFor(UnusedServerBase());
        settings.fallbackPage = folder.filePath("gg.htm");
        Window window(settings);
        const QUrl localPage = QUrl::fromLocalFile(settings.fallbackPage);
        QVERIFY2(WaitUntil([&] { return window.LoadEnded(localPage, QWebEngineLoadingInfo::LoadFailedStatus); }),
                 "waited for the load of the missing local page to fail");
        QCOMPARE(window.navigations.size(), 2);
        QCOMPARE(window.navigations[1], localPage);
        Pause(500);
        QCOMPARE(window.navigations.size(), 2);
        QVERIFY(!window.AnyErrorPage());
    }

    // A page's script opening windows by itself gets none, here or in the user's browser: only a
    // user's click lets one web address out (HostilePageTest clicks).
    void windowsAScriptOpensByItselfOpenNowhere()
    {
        TestWebServer server;
        Window window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        const QUrl popup(server.Base() + "/gg/popup.php");
        window.dialog->Browser().page()->runJavaScript(
            QStringLiteral("window.open('file:///etc/passwd'); window.open('%1'); document.title = 'asked';").arg(popup.toString()));
        QVERIFY(WaitUntil([&] { return window.dialog->Browser().page()->title() == QLatin1String("asked"); }));
        Pause(200);
        QVERIFY(window.desktop.openedUrls.isEmpty());
        QCOMPARE(window.navigations.size(), 1);   // the window's own page stays
    }

    void layoutAndHomeLink()
    {
        TestWebServer server;
        Window window(SettingsFor(server.Base()));
        UnpackerDlg& dialog = *window.dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Zubri压缩打包软件(V1.6),打包分享有收益,期待您的支持..."));
        QVERIFY(!dialog.windowIcon().pixmap(32).isNull());   // the product icon, drawn from its SVG
        QCOMPARE(window.Button(ExtractCommand::Files)->text(), QStringLiteral("解压文件"));
        QCOMPARE(window.Button(ExtractCommand::FilesToNewFolders)->text(), QStringLiteral("解压文件到新目录"));
        QCOMPARE(window.Button(ExtractCommand::Folder)->text(), QStringLiteral("解压文件夹内每个文件"));
        QCOMPARE(window.Button(ExtractCommand::FolderToNewFolders)->text(),
                 QStringLiteral("解压文件夹内每个文件到新目录"));
        // The template's commands 1 and 2 ("确定", "取消") are there but hidden: the four commands are all one sees.
        QSet<QPushButton*> shownButtons;
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (!button->isHidden()) shownButtons << button;
        QSet<QPushButton*> commands;
        for (ExtractCommand command : kExtractCommands) commands << window.Button(command);
        QCOMPARE(shownButtons, commands);
        QCOMPARE(dialog.findChildren<QPushButton*>().size(), 6);
        QCOMPARE(window.PercentText(), QStringLiteral("0%"));
        QVERIFY(WaitUntil([&] { return QApplication::focusWidget() == window.Button(ExtractCommand::Files); }));
        QCOMPARE(QApplication::focusWidget(), window.Button(ExtractCommand::Files));

        // Template order, top to bottom: browser, progress bar, buttons; all inside the window.
        const QRect browser = dialog.Browser().geometry();
        const QRect bar = dialog.ProgressBar()->geometry();
        const QRect buttons = window.Button(ExtractCommand::Files)->geometry();
        QVERIFY(browser.bottom() < bar.top() && bar.bottom() < buttons.top());
        QVERIFY(dialog.rect().contains(window.Button(ExtractCommand::FolderToNewFolders)->geometry()));
        QVERIFY(browser.width() > dialog.width() * 9 / 10);

        auto* home = dialog.HomeLink();
        QVERIFY(home->text().contains(">127.0.0.1<"));
        QMetaObject::invokeMethod(home, "linkActivated", Q_ARG(QString, home->text()));
        QCOMPARE(window.desktop.openedUrls, QList<QUrl>{QUrl(server.Base())});
    }

    // Enter on a command runs it; Esc closes the window (hidden commands 1 and 2).
    // Enter in the browser belongs to the page and never closes the window, neither through the page
    // nor when the page leaves the key unhandled and it reaches the window.
    void enterInTheBrowserStaysThere()
    {
        TestWebServer server;
        Window window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        QWebEnginePage* page = window.dialog->Browser().page();
        QVERIFY(Evaluate(page, "window.keys = []; document.addEventListener('keydown', e => window.keys.push(e.key)); 1")
                    .isValid());
        window.dialog->Browser().setFocus();
        QWidget* view = window.dialog->Browser().focusProxy() ? window.dialog->Browser().focusProxy()
                                                               : &window.dialog->Browser();
        QVERIFY2(WaitUntil([&] { return QApplication::focusWidget() == view; }), "waited for the browser's focus");
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_A);
        // Keys reach the page one after the other: once it has seen the A, the Enter has come back.
        QStringList seen;
        QVERIFY2(WaitUntil([&] {
                     seen = Evaluate(page, "window.keys.join(',')").toString().split(',');
                     return seen.contains("a");
                 }),
                 qPrintable("waited for the page to see Enter and A, saw: " + seen.join(',')));
        QCOMPARE(seen, (QStringList{"Enter", "a"}));
        QTest::keyClick(window.dialog.get(), Qt::Key_Return);   // as an unhandled key reaches the window
        QVERIFY(window.dialog->isVisible());
        QVERIFY(window.engine.starts.isEmpty());
    }

    // Enter on a command runs it; Esc closes the window (command 2).
    void enterAndEscape()
    {
        Window window(SettingsFor(UnusedServerBase()));
        window.Button(ExtractCommand::Folder)->setFocus();
        QTest::keyClick(window.Button(ExtractCommand::Folder), Qt::Key_Return);
        QCOMPARE(window.desktop.messages, QStringList{"请选择文件!"});   // the folder chooser was cancelled
        QVERIFY(window.dialog->isVisible());
        QTest::keyClick(window.dialog.get(), Qt::Key_Escape);
        QVERIFY(!window.dialog->isVisible());
    }

    void commandsChooseTheMode_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("mode");
        QTest::newRow("files, one file") << int(ExtractCommand::Files) << 1 << 5;
        QTest::newRow("files, two files") << int(ExtractCommand::Files) << 2 << 7;
        QTest::newRow("files to new folders, one file") << int(ExtractCommand::FilesToNewFolders) << 1 << 6;
        QTest::newRow("files to new folders, two files") << int(ExtractCommand::FilesToNewFolders) << 2 << 9;
        QTest::newRow("folder, one archive") << int(ExtractCommand::Folder) << 1 << 5;
        QTest::newRow("folder, two archives") << int(ExtractCommand::Folder) << 2 << 7;
        QTest::newRow("folder to new folders, one archive") << int(ExtractCommand::FolderToNewFolders) << 1 << 6;
        QTest::newRow("folder to new folders, two archives") << int(ExtractCommand::FolderToNewFolders) << 2 << 9;
    }
    void commandsChooseTheMode()
    {
        QFETCH(int, command);
        QFETCH(int, chosen);
        QFETCH(int, mode);
        QTemporaryDir folder;
        QStringList archives;
        for (int i = 0; i < chosen; ++i) {
            archives << folder.filePath(QStringLiteral("存档%1.zub").arg(i));
            Touch(archives.last());
        }
        Window window(SettingsFor(UnusedServerBase()));
        window.desktop.archiveChoices << archives;
        window.desktop.folderChoices << folder.path();
        window.Button(static_cast<ExtractCommand>(command))->click();

        QCOMPARE(window.engine.starts.size(), 1);
        QCOMPARE(window.engine.starts[0].mode, mode);
        QStringList started = window.engine.starts[0].archives;
        started.sort();
        QCOMPARE(started, archives);
        QVERIFY(window.engine.starts[0].openFolderWhenDone);
        QVERIFY(window.desktop.messages.isEmpty());
    }

    // ".zub" anywhere in the name, exactly so, and no leading dot; the kind is not looked at.
    void folderCommandsListArchiveNames()
    {
        QTemporaryDir folder;
        for (const char* name : {"a.zub", "b.zub.bak", ".c.zub", "notes.txt", "D.ZUB", "e.Zub", "x.zubri"})
            Touch(folder.filePath(name));
        QDir(folder.path()).mkdir("pics.zub");
        Window window(SettingsFor(UnusedServerBase()));
        window.desktop.folderChoices << folder.path() + "/";
        window.Button(ExtractCommand::FolderToNewFolders)->click();

        QCOMPARE(window.engine.starts.size(), 1);
        QStringList started = window.engine.starts[0].archives;
        started.sort();
        QCOMPARE(started, (QStringList{folder.filePath("a.zub"), folder.filePath("b.zub.bak"),
                                       folder.filePath("pics.zub"), folder.filePath("x.zubri")}));
        QCOMPARE(window.engine.starts[0].mode, 9);
    }

    void cancelledChooserStartsNothing()
    {
        QTemporaryDir folder;
        QTemporaryDir withoutArchives;
        Touch(folder.filePath("a.zub"));
        Touch(withoutArchives.filePath("notes.txt"));
        Window window(SettingsFor(UnusedServerBase()));
        window.desktop.archiveChoices << QStringList{folder.filePath("a.zub")};
        window.Button(ExtractCommand::Files)->click();
        QCOMPARE(window.engine.starts.size(), 1);

        window.desktop.folderChoices << withoutArchives.path();
        for (ExtractCommand command : kExtractCommands) window.Button(command)->click();
        QCOMPARE(window.desktop.messages, QStringList(4, QStringLiteral("请选择文件!")));
        QCOMPARE(window.engine.starts.size(), 1);
        QVERIFY(window.dialog->Job().archives.empty());
    }

    // The texts a job shows, each applied before the worker goes on, and the buttons coming back.
    void jobReportsAndTheirTexts()
    {
        QTemporaryDir folder;
        Touch(folder.filePath("a.zub"));
        Window window(SettingsFor(UnusedServerBase()));
        QLabel* percent = window.dialog->PercentText();
        QStringList seen;
        bool disabledWhileRunning = false;
        auto read = [&] {
            QMetaObject::invokeMethod(percent, [&] { seen << percent->text(); }, Qt::BlockingQueuedConnection);
        };
        window.engine.workerScript = [&](const UnpackJob& job, std::atomic<bool>&) {
            read();
            QMetaObject::invokeMethod(
                percent, [&] { disabledWhileRunning = window.CommandsEnabled(false); }, Qt::BlockingQueuedConnection);
            for (int32_t value : {0, 37, 99}) {
                job.observer->OnProgress(value);
                read();
            }
            job.observer->OnJobComplete(100, job.openFolderWhenDone, "/in/");
            job.observer->OnJobComplete(100, true, "/in/");   // a later report in the same job
            job.observer->OnJobEnded(UnpackResult{});
        };
        window.desktop.archiveChoices << QStringList{folder.filePath("a.zub")};
        QSignalSpy ended(window.dialog.get(), &UnpackerDlg::JobEnded);
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(seen, (QStringList{"0%", "0%", "37%", "99%"}));
        QVERIFY(disabledWhileRunning);
        QCOMPARE(window.PercentText(), QStringLiteral("解包完成"));
        QCOMPARE(window.Progress(), 100);
        QVERIFY(window.CommandsEnabled(true));
        QCOMPARE(window.desktop.openedFolders, QStringList{"/in/"});   // once, for the first completion
        QVERIFY(window.desktop.messages.isEmpty());
        QVERIFY(window.desktop.reports.isEmpty());   // the folder opened: "解包完成" says it all
        QVERIFY2(WaitUntil([&] { return QApplication::focusWidget() == window.Button(ExtractCommand::Files); }),
                 "waited for the focus to return to the command that started the job");
    }

    void incompleteJobNamesWhatWasNotExtracted()
    {
        QTemporaryDir folder;
        Touch(folder.filePath("a.zub"));
        Window window(SettingsFor(UnusedServerBase()));
        window.engine.workerScript = [](const UnpackJob& job, std::atomic<bool>&) {
            job.observer->OnProgress(50);
            UnpackResult result;
            result.issues.push_back({job.archives[0], "docs/报告.txt", UnpackIssueKind::DataDamaged, {}});
            job.observer->OnJobEnded(result);
        };
        window.desktop.archiveChoices << QStringList{folder.filePath("a.zub")};
        QSignalSpy ended(window.dialog.get(), &UnpackerDlg::JobEnded);
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(window.PercentText(), QStringLiteral("解包未完成"));
        QVERIFY(window.CommandsEnabled(true));
        QCOMPARE(window.desktop.reports.size(), 1);
        QVERIFY(window.desktop.reports[0].message.contains("a.zub → docs/报告.txt"));
        QVERIFY(window.desktop.openedFolders.isEmpty());   // the job never completed
    }

    // A job started from a button opens its folder; where no file manager can show it, the end
    // message says where the files are instead.
    void withoutAFileManagerTheMessageSaysWhere()
    {
        QTemporaryDir folder;
        Touch(folder.filePath("a.zub"));
        Window window(SettingsFor(UnusedServerBase()));
        window.desktop.fileManager = false;
        window.engine.workerScript = [&](const UnpackJob& job, std::atomic<bool>&) {
            job.observer->OnJobComplete(100, job.openFolderWhenDone, folder.path().toStdString() + "/");
            UnpackResult result;
            result.filesExtracted = 3;
            job.observer->OnJobEnded(result);
        };
        window.desktop.archiveChoices << QStringList{folder.filePath("a.zub")};
        QSignalSpy ended(window.dialog.get(), &UnpackerDlg::JobEnded);
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(window.PercentText(), QStringLiteral("解包完成"));
        QVERIFY(window.desktop.openedFolders.isEmpty());
        QCOMPARE(window.desktop.reports.size(), 1);
        QVERIFY2(window.desktop.reports[0].message.contains("文件在: " + folder.path()),
                 qPrintable(window.desktop.reports[0].message));
    }

    // An incomplete job's bar shows how far the job got, not the completion's 100.
    void incompleteJobKeepsItsBar()
    {
        QTemporaryDir folder;
        Touch(folder.filePath("a.zub"));
        Window window(SettingsFor(UnusedServerBase()));
        window.engine.workerScript = [&](const UnpackJob& job, std::atomic<bool>&) {
            job.observer->OnProgress(40);
            job.observer->OnJobComplete(100, job.openFolderWhenDone, folder.path().toStdString() + "/");
            UnpackResult result;
            result.filesExtracted = 1;
            result.issues.push_back({job.archives[0], "b.txt", UnpackIssueKind::DataDamaged, {}});
            job.observer->OnJobEnded(result);
        };
        window.desktop.archiveChoices << QStringList{folder.filePath("a.zub")};
        QSignalSpy ended(window.dialog.get(), &UnpackerDlg::JobEnded);
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(ended.wait(kPatienceMs));
        QCOMPARE(window.PercentText(), QStringLiteral("解包未完成"));
        QCOMPARE(window.Progress(), 40);
        window.Screenshot("unpacker-incomplete-job.png");
    }

    // An archive on the command line: the commands wait, and a second after the window opened the
    // job starts with mode 5, that one archive, and no folder to open at its end.
    void commandLineArchiveStartsAfterOneSecond()
    {
        const std::vector<std::string> line = ArchivesFromArguments("/opt/zubri/Unpacker", {"/in/photos.zub"}, "/");
        const qint64 opened = QDateTime::currentMSecsSinceEpoch();
        Window window(SettingsFor(UnusedServerBase()), line);
        QVERIFY(window.CommandsEnabled(false));
        QVERIFY(WaitUntil([&] { return window.engine.starts.size() == 1; }));
        const RecordingEngine::Started& started = window.engine.starts[0];
        QVERIFY2(started.atMs - opened >= 950, qPrintable(QString::number(started.atMs - opened)));
        QCOMPARE(started.mode, 5);
        QCOMPARE(started.archives, QStringList{"/in/photos.zub"});
        QVERIFY(!started.openFolderWhenDone);
        QVERIFY(window.CommandsEnabled(true));   // the stand-in started no job
        Pause(1200);
        QCOMPARE(window.engine.starts.size(), 1);   // the timer fires once
    }

    void noArchiveOnTheCommandLineStartsNothing()
    {
        Window window(SettingsFor(UnusedServerBase()),
                      ArchivesFromArguments("/opt/zubri/Unpacker", {}, "/"));
        QVERIFY(window.CommandsEnabled(true));
        Pause(1300);
        QVERIFY(window.engine.starts.isEmpty());
    }

    // Closing while the worker keeps reporting: the job is cancelled and the window closes at once,
    // the worker neither waiting for the closed window nor the window for a blocked worker. A report
    // the closing releases finds the job already cancelled, so the worker starts nothing more.
    void closingDuringAJobCancelsIt()
    {
        QTemporaryDir folder;
        Touch(folder.filePath("a.zub"));
        Window window(SettingsFor(UnusedServerBase()));
        std::atomic<int> reports{0};
        std::atomic<bool> sawCancel{false};
        std::atomic<bool> closing{false};
        std::atomic<bool> releasedBeforeCancel{false};
        window.engine.workerScript = [&](const UnpackJob& job, std::atomic<bool>& cancelled) {
            for (int i = 0; !cancelled; ++i, ++reports) {
                // Once closing has begun the window applies no report: this one returns only when
                // the closing releases it.
                const bool reportedWhileClosing = closing;
                job.observer->OnProgress(i % 100);
                if (reportedWhileClosing && !cancelled) releasedBeforeCancel = true;
            }
            sawCancel = true;
            job.observer->OnJobEnded(UnpackResult{});   // after closing: dropped, returns at once
        };
        window.desktop.archiveChoices << QStringList{folder.filePath("a.zub")};
        window.Button(ExtractCommand::Files)->click();
        QVERIFY(WaitUntil([&] { return reports > 20; }));
        QElapsedTimer closingTime;
        closingTime.start();
        closing = true;
        window.dialog->reject();
        QVERIFY2(closingTime.elapsed() < 10000,
                 qPrintable(QStringLiteral("closing took %1 ms").arg(closingTime.elapsed())));
        QVERIFY(sawCancel);
        QVERIFY(!releasedBeforeCancel);
        QVERIFY(!window.dialog->isVisible());
        Pause(50);   // reports posted before closing are dropped, not applied
    }

    // Several archives on the command line (a file manager's %F): one job, mode 7, all of them.
    void severalArchivesOnTheCommandLineMakeOneJob()
    {
        const std::vector<std::string> archives =
            ArchivesFromArguments("/opt/zubri/Unpacker", {"/in/a.zub", "", "/other/b.zub"}, "/");
        Window window(SettingsFor(UnusedServerBase()), archives);
        QVERIFY2(WaitUntil([&] { return window.engine.starts.size() == 1; }), "waited for the auto-start");
        QCOMPARE(window.engine.starts[0].mode, 7);
        QCOMPARE(window.engine.starts[0].archives, (QStringList{"/in/a.zub", "/other/b.zub"}));
        QVERIFY(!window.engine.starts[0].openFolderWhenDone);
    }

    // Archives dropped onto the window are extracted as a double-click does; anything else is refused
    // with a message, and nothing is taken while a job runs. The browser takes no drop of its own.
    void droppingArchives()
    {
        QTemporaryDir folder;
        for (const char* name : {"a.zub", "B.ZUB", "notes.txt"}) Touch(folder.filePath(name));
        QDir(folder.path()).mkdir("pics.zub");
        TestWebServer server;
        Window window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        QVERIFY(!window.dialog->Browser().acceptDrops());
        for (QWidget* child : window.dialog->Browser().findChildren<QWidget*>())
            QVERIFY2(!child->acceptDrops(), child->metaObject()->className());

        QVERIFY(Drop(*window.dialog, {folder.filePath("notes.txt"), folder.filePath("a.zub"), folder.filePath("pics.zub")}));
        QCOMPARE(window.desktop.messages.size(), 1);
        QVERIFY(window.desktop.messages[0].contains(folder.filePath("notes.txt")));
        QVERIFY(window.desktop.messages[0].contains(folder.filePath("pics.zub")));
        QVERIFY(!window.desktop.messages[0].contains(folder.filePath("a.zub")));
        QVERIFY(window.engine.starts.isEmpty());

        std::atomic<bool> release{false};
        window.engine.workerScript = [&](const UnpackJob& job, std::atomic<bool>& cancelled) {
            while (!release && !cancelled) std::this_thread::yield();
            job.observer->OnJobComplete(100, job.openFolderWhenDone, {});
            job.observer->OnJobEnded(UnpackResult{});
        };
        QSignalSpy ended(window.dialog.get(), &UnpackerDlg::JobEnded);
        QVERIFY(Drop(*window.dialog, {folder.filePath("a.zub"), folder.filePath("B.ZUB")}));
        QCOMPARE(window.engine.starts.size(), 1);
        QCOMPARE(window.engine.starts[0].mode, 7);
        QCOMPARE(window.engine.starts[0].archives, (QStringList{folder.filePath("a.zub"), folder.filePath("B.ZUB")}));
        QVERIFY(!Drop(*window.dialog, {folder.filePath("a.zub")}));   // a job runs
        release = true;
        QVERIFY(ended.wait(kPatienceMs));
        QVERIFY(Drop(*window.dialog, {folder.filePath("a.zub")}));
        QCOMPARE(window.engine.starts.size(), 2);
        QCOMPARE(window.engine.starts[1].mode, 5);
    }

    // Qt's own texts are Chinese: message-box buttons and the file chooser.
    void qtTextsAreChinese()
    {
        QMessageBox box(QMessageBox::Warning, "Unpacker", "x", QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

        QFileDialog chooser(nullptr, QStringLiteral("选择要解压的文件"), QDir::tempPath(),
                            QStringLiteral("Zubri压缩打包软件(*.zub)"));
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setFileMode(QFileDialog::ExistingFiles);
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        QStringList texts;
        for (QLabel* label : chooser.findChildren<QLabel*>()) texts << label->text();
        for (QAbstractButton* button : chooser.findChildren<QAbstractButton*>()) texts << button->text();
        QVERIFY2(texts.contains(QStringLiteral("查找范围：")), qPrintable(texts.join('|')));
        for (const char* english : {"Look in:", "Open", "Cancel", "File name:", "Files of type:"})
            QVERIFY2(!texts.contains(english), qPrintable(texts.join('|')));
        QVERIFY(chooser.grab().save(ArtifactPath("unpacker-file-chooser.png")));
    }

    // The Unpacker's chooser lists in Chinese whatever the user's locale (the tests run under en_US):
    // a folder's type, a file's size and its date.
    void chooserListIsChinese()
    {
        QTemporaryDir folder;
        QDir(folder.path()).mkdir(QStringLiteral("子文件夹"));
        std::ofstream(folder.filePath("four.zub").toStdString()) << "XIAR";
        QStringList row;   // type of the folder, size and date of the file, as the list shows them
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr) return;
            chooser->setViewMode(QFileDialog::Detail);
            chooser->setDirectory(folder.path());
            auto* list = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
            QAbstractItemModel* shown = list->model();
            const QModelIndex root = list->rootIndex();
            const auto cell = [&](const QString& name, int column) {
                for (int r = 0; r < shown->rowCount(root); ++r)
                    if (shown->index(r, 0, root).data().toString() == name) return shown->index(r, column, root).data().toString();
                return QString();
            };
            WaitUntil([&] { return !cell("four.zub", 3).isEmpty() && !cell(QStringLiteral("子文件夹"), 2).isEmpty(); });
            row << cell(QStringLiteral("子文件夹"), 2) << cell("four.zub", 1) << cell("four.zub", 3);
            chooser->grab().save(ArtifactPath("unpacker-file-chooser-list.png"));
            chooser->reject();
        });
        QVERIFY(UnpackerDesktop().ChooseArchives(nullptr).isEmpty());
        QCOMPARE(row.size(), 3);
        QCOMPARE(row[0], QStringLiteral("文件夹"));
        QCOMPARE(row[1], QStringLiteral("4 字节"));
        QVERIFY2(!row[2].contains(QRegularExpression("[A-Za-z]")), qPrintable(row[2]));
        QVERIFY2(row[2].startsWith(QString::number(QDate::currentDate().year())), qPrintable(row[2]));
    }

    // The program's message boxes carry its Chinese name as their caption.
    void messageBoxCaptions()
    {
        QStringList titles;
        auto answer = [&] {
            QTimer::singleShot(0, [&] {
                if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    titles << shown->windowTitle();
                    shown->accept();
                }
            });
        };
        answer();
        UnpackerDesktop().ShowMessage(nullptr, QStringLiteral("请选择文件!"));
        JobReport report;
        report.message = "解包未完成";
        answer();
        UnpackerDesktop().ShowJobReport(nullptr, report);
        QCOMPARE(titles, (QStringList{QStringLiteral("Zubri解压"), QStringLiteral("Zubri解压")}));
    }

    // Message boxes are wide enough for their caption; the end-of-job box has a button that shows
    // the folder.
    void messageBoxes()
    {
        QMessageBox box(QMessageBox::Information, QStringLiteral("压缩成功: 全部文件已经压缩完成"), "好", QMessageBox::Ok);
        WidenForCaption(box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY2(box.width() >= CaptionWidth(box), qPrintable(QString::number(box.width())));
        box.hide();

        JobReport report;
        report.complete = true;
        report.message = "解包完成: 已解出 3 个文件。\n文件在: /in";
        report.folders = {"/in"};
        FolderUrlSink sink;
        QDesktopServices::setUrlHandler("file", &sink, "Open");
        QString buttons;
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (shown == nullptr) return;
            QVERIFY(shown->grab().save(ArtifactPath("unpacker-job-report.png")));
            for (QAbstractButton* button : shown->buttons()) {
                buttons += button->text() + "|";
                if (button->text() == QStringLiteral("打开文件夹")) button->click();
            }
        });
        UnpackerDesktop().ShowJobReport(nullptr, report);   // no file manager on D-Bus here: file: addresses
        QDesktopServices::unsetUrlHandler("file");
        QVERIFY2(buttons.contains(QStringLiteral("确定")), qPrintable(buttons));
        QCOMPARE(sink.opened, QList<QUrl>{QUrl::fromLocalFile("/in")});
    }
};

int main(int argc, char** argv)
{
    PrepareHeadless();
    QApplication application(argc, argv);
    LoadChineseTranslations(application);   // as the program does
    UnpackerWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UnpackerWindowTest.moc"
