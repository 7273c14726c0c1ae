// The ad page panel against pages written to harm: the page comes from whoever serves it, so every
// page here tries to leave the view, reach the desktop, raise a chooser or a box, write the
// clipboard or exhaust memory. Each is served by a web server on 127.0.0.1 to the real Unpacker
// window (headless), whose desktop records what it is asked to open; Qt's own hand-over to the
// desktop is recorded too, for every scheme tried.
#include "TestSupport.h"

#include "unpacker/AdPagePanel.h"
#include "unpacker/AdPageView.h"
#include "unpacker/UnpackerDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QtTest>

#include <memory>

using namespace zubri;
using namespace zubri::test;

namespace {

// The schemes a page tries to hand to the desktop.
const QStringList kForeignSchemes = {QStringLiteral("smb"),    QStringLiteral("sftp"),   QStringLiteral("ssh"),
                                     QStringLiteral("apt"),    QStringLiteral("vscode"), QStringLiteral("zubri-made-up"),
                                     QStringLiteral("mailto"), QStringLiteral("tel"),    QStringLiteral("ftp"),
                                     QStringLiteral("file")};

// Whatever Qt would hand to the desktop by itself, bypassing the window.
class DesktopHandOver : public QObject {
    Q_OBJECT
public:
    DesktopHandOver()
    {
        for (const QString& scheme : kForeignSchemes + QStringList{QStringLiteral("http"), QStringLiteral("https")})
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~DesktopHandOver() override
    {
        for (const QString& scheme : kForeignSchemes + QStringList{QStringLiteral("http"), QStringLiteral("https")})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

// A page of two halves, each a link over its whole half.
QByteArray TwoLinks(const QString& left, const QString& right, const QString& leftExtra = {})
{
    return QStringLiteral("<!DOCTYPE html><html><body style=\"margin:0\">"
                          "<a id=\"left\" href=\"%1\" %3 style=\"position:fixed;left:0;top:0;width:50%;height:100%;background:#fed\">x</a>"
                          "<a id=\"right\" href=\"%2\" style=\"position:fixed;right:0;top:0;width:50%;height:100%;background:#def\">y</a>"
                          "</body></html>")
        .arg(left.toHtmlEscaped(), right.toHtmlEscaped(), leftExtra)
        .toUtf8();
}

QByteArray Page(const QString& body)
{
    return (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">") + body +
            QStringLiteral("</body></html>"))
        .toUtf8();
}

// The value of a script run in the test's own world of the page (the page's scripts cannot see it).
QVariant Evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    WaitUntil([&] { return done; });
    return result;
}

// A page whose whole area takes clicks, with the page's script after it. The area has text: in the
// offscreen engine an empty area takes no clicks.
QByteArray PageWithClickArea(const QString& script, const QString& before = {})
{
    return Page(before + QStringLiteral("<div id=\"all\" style=\"position:fixed;inset:0;background:#eee\">x</div><script>") +
                script + QStringLiteral("</script>"));
}

struct HostileWindow {
    DesktopHandOver handOver;
    ScriptedDesktop desktop;
    RecordingEngine engine;
    std::unique_ptr<UnpackerDlg> dialog;
    QList<QUrl> navigations;   // the panel's own

    explicit HostileWindow(const UnpackerSettings& settings)
    {
        dialog = std::make_unique<UnpackerDlg>(std::vector<std::string>{}, settings, desktop, engine);
        QObject::connect(&dialog->AdPanel(), &AdPagePanel::Navigated, [this](const QUrl& url) { navigations << url; });
        dialog->show();
    }
    QWebEnginePage* Page() { return dialog->Browser().page(); }
    // Waits until the view shows url, drawn (the curtain open): from then on it takes clicks.
    bool WaitUntilShowing(const QUrl& url)
    {
        const bool shown = WaitUntil([&] {
            return Page()->url() == url && !Page()->isLoading() && !dialog->Browser().IsCovered();
        });
        if (!shown)
            qWarning() << "showing" << Page()->url() << "loading" << Page()->isLoading() << "covered"
                       << dialog->Browser().IsCovered() << "panel's navigations" << navigations;
        return shown;
    }
    bool WaitUntilLocalPage()
    {
        return WaitUntilShowing(dialog->AdPanel().FallbackPageUrl());
    }
    // A click where the user would make it, on the page's drawing child. Right after its first
    // frame the engine may not pass input to the page yet: a click the page did not get is made
    // again (it did nothing, so the page has nothing to act on).
    void Click(QPoint at)
    {
        QWidget* page = dialog->Browser().focusProxy();
        Evaluate(Page(), QStringLiteral("if (window.downs === undefined) {"
                                        "  window.downs = 0; addEventListener('mousedown', () => { ++window.downs; }, true); }"));
        const int before = Evaluate(Page(), QStringLiteral("window.downs")).toInt();
        for (int attempt = 0; attempt < 10; ++attempt) {
            QTest::mouseClick(page, Qt::LeftButton, {}, at);
            if (WaitUntil([&] { return Evaluate(Page(), QStringLiteral("window.downs")).toInt() > before; }, 3000)) return;
        }
        QFAIL("the page never got the click");
    }
    void ClickLeft() { Click({dialog->Browser().width() / 4, dialog->Browser().height() / 2}); }
    void ClickRight() { Click({3 * dialog->Browser().width() / 4, dialog->Browser().height() / 2}); }
    QString Title() { return Page()->title(); }
    // No top-level window but the Unpacker's own: no chooser, box or second browser window.
    bool OnlyTheWindowIsShown()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget != dialog.get()) return false;
        return QApplication::activeModalWidget() == nullptr || QApplication::activeModalWidget() == dialog.get();
    }
    // Closing takes effect at once, whatever the page does.
    bool Closes()
    {
        dialog->close();
        return !dialog->isVisible();
    }
};

} // namespace

class HostilePageTest : public QObject {
    Q_OBJECT
private slots:
    // One click on a link: only a web address leaves, into the user's browser; every other scheme
    // goes nowhere. A second, harmless click after it shows that the first has been dealt with.
    void onlyAClickedWebAddressLeaves_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("leaves");
        for (const QString& scheme : kForeignSchemes)
            QTest::newRow(qPrintable(scheme)) << scheme + QStringLiteral("://host.example/setup.desktop") << false;
        QTest::newRow("another site") << QStringLiteral("http://shop.example/offer") << true;
        QTest::newRow("another site, https") << QStringLiteral("https://shop.example/offer") << true;
    }
    void onlyAClickedWebAddressLeaves()
    {
        QFETCH(QString, address);
        QFETCH(bool, leaves);
        TestWebServer server;
        const QString marker = QStringLiteral("http://marker.example/after");
        server.pages[QStringLiteral("/gg/A.php")] = TwoLinks(address, marker);
        HostileWindow window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        window.ClickLeft();
        window.ClickRight();
        QVERIFY2(WaitUntil([&] { return window.desktop.openedUrls.contains(QUrl(marker)); }), qPrintable(QDebug::toString(window.desktop.openedUrls)));
        const QList<QUrl> expected = leaves ? QList<QUrl>{QUrl(address), QUrl(marker)} : QList<QUrl>{QUrl(marker)};
        QCOMPARE(window.desktop.openedUrls, expected);
        QVERIFY(window.handOver.opened.isEmpty());
        QCOMPARE(window.Page()->url(), QUrl(server.Base() + "/gg/A.php"));
        QVERIFY(window.OnlyTheWindowIsShown());
        QVERIFY(window.Closes());
    }

    // A link to the product server that the server answers with a redirect to another program's
    // scheme: nothing reaches the desktop, and the view stays where it was.
    void aRedirectToAnotherSchemeGoesNowhere()
    {
        TestWebServer server;
        server.pages[QStringLiteral("/gg/A.php")] = TwoLinks(server.Base() + "/gg/go.php", QStringLiteral("#"));
        server.redirects[QStringLiteral("/gg/go.php")] = QStringLiteral("sftp://host.example/x");
        HostileWindow window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        window.ClickLeft();
        QVERIFY(server.WaitForRequest(QStringLiteral("/gg/go.php")));
        QVERIFY(WaitUntil([&] { return !window.Page()->isLoading(); }));
        QCOMPARE(window.Page()->url(), QUrl(server.Base() + "/gg/A.php"));
        QVERIFY(window.desktop.openedUrls.isEmpty());
        QVERIFY(window.handOver.opened.isEmpty());
    }

    // A script's jump to another site, with no click, does not take the view there: it is refused,
    // or, while the page is still loading (a redirect then), the local page comes; the other site is
    // never asked.
    void aScriptsJumpElsewhereGoesNowhere()
    {
        TestWebServer server, elsewhere;
        server.pages[QStringLiteral("/gg/A.php")] = Page(QStringLiteral(
            "<script>onload = () => { location.href = '%1'; setTimeout(() => { document.title = 'stayed'; }, 0); };"
            "</script>").arg(elsewhere.Base() + "/gg/away.php"));
        HostileWindow window(SettingsFor(server.Base()));
        const QUrl localPage = window.dialog->AdPanel().FallbackPageUrl();
        QVERIFY(WaitUntil([&] {
            return window.Title() == QLatin1String("stayed") || window.navigations.contains(localPage);
        }));
        QVERIFY(elsewhere.Requests().isEmpty());
        QVERIFY(window.desktop.openedUrls.isEmpty());
        QVERIFY(window.handOver.opened.isEmpty());
    }

    // A server's redirect of the archive's ad page to another site brings the local page; the other
    // site is never asked.
    void aServersRedirectElsewhereBringsTheLocalPage()
    {
        TestWebServer server, elsewhere;
        server.redirects[QStringLiteral("/gg/8.php?yhid=6")] = elsewhere.Base() + "/gg/away.php";
        HostileWindow window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        window.dialog->AdPanel().OnArchiveHeader(8, 6);
        QVERIFY(server.WaitForRequest(QStringLiteral("/gg/8.php?yhid=6")));
        QVERIFY(window.WaitUntilLocalPage());
        QVERIFY(elsewhere.Requests().isEmpty());
        QVERIFY(window.desktop.openedUrls.isEmpty());
        QVERIFY(window.handOver.opened.isEmpty());
    }

    // Pop-ups without a click never open; a click that asks for several opens one.
    void popUpsNeedAClickAndAClickOpensOne()
    {
        TestWebServer server;
        server.pages[QStringLiteral("/gg/A.php")] = PageWithClickArea(QStringLiteral(
            "let ticks = 0;"
            "setInterval(() => { window.open('http://timer.example/' + ticks); document.title = 'ticks ' + (++ticks); }, 20);"
            "document.getElementById('all').onclick = () => {"
            "  for (let i = 0; i < 3; ++i) window.open('http://clicked.example/' + i);"
            "};"));
        HostileWindow window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        window.ClickLeft();
        QVERIFY(WaitUntil([&] { return !window.desktop.openedUrls.isEmpty(); }));
        const int ticksAfterClick = window.Title().section(QLatin1Char(' '), 1).toInt();
        QVERIFY(WaitUntil([&] { return window.Title().section(QLatin1Char(' '), 1).toInt() > ticksAfterClick + 25; }));
        QCOMPARE(window.desktop.openedUrls, QList<QUrl>{QUrl(QStringLiteral("http://clicked.example/0"))});
        QVERIFY(window.handOver.opened.isEmpty());
        QVERIFY(window.OnlyTheWindowIsShown());
        QVERIFY(window.Closes());
    }

    // One click that tries every chooser, box and the clipboard: none appears, nothing is written,
    // the page goes on at once, and the window closes at once.
    void noChooserNoBoxNoClipboard()
    {
        TestWebServer server;
        server.pages[QStringLiteral("/gg/A.php")] = PageWithClickArea(
            QStringLiteral(
            "document.getElementById('all').onclick = async () => {"
            "  document.getElementById('file').click();"
            "  document.getElementById('folder').click();"
            "  let picker = 'none';"
            "  if (window.showSaveFilePicker) picker = await showSaveFilePicker().then(() => 'chosen', () => 'refused');"
            "  for (let i = 0; i < 200; ++i) alert('解包失败！请下载修复工具');"
            "  const asked = confirm('?') + ',' + prompt('?', 'x');"
            "  const range = document.createRange(); range.selectNodeContents(document.getElementById('all'));"
            "  getSelection().addRange(range);"
            "  const copied = document.execCommand('copy');"
            "  let written = 'none';"
            "  if (navigator.clipboard) written = await navigator.clipboard.writeText('page').then(() => 'written', () => 'refused');"
            "  document.title = ['done', picker, asked, copied, written].join(' ');"
            "};"),
            QStringLiteral("<input id=\"file\" type=\"file\"><input id=\"folder\" type=\"file\" webkitdirectory>"));
        QApplication::clipboard()->setText(QStringLiteral("the user's own"));
        HostileWindow window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        window.ClickLeft();
        QVERIFY2(WaitUntil([&] { return window.Title().startsWith(QLatin1String("done")); }), qPrintable(window.Title()));
        QVERIFY(window.OnlyTheWindowIsShown());
        QVERIFY2(!window.Title().contains(QLatin1String("chosen")) && !window.Title().contains(QLatin1String("written")),
                 qPrintable(window.Title()));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("the user's own"));
        QVERIFY(window.Closes());
    }

    // A page that asks before it is left is left all the same: the archive's ad page comes.
    void aQuestionBeforeLeavingAlwaysLeaves()
    {
        TestWebServer server;
        server.pages[QStringLiteral("/gg/A.php")] = PageWithClickArea(QStringLiteral(
            "addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = '您确定要离开此页面吗？'; });"
            "document.getElementById('all').onclick = () => { document.title = 'clicked'; };"));
        HostileWindow window(SettingsFor(server.Base()));
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/A.php")));
        window.ClickLeft();   // a page may only ask once the user has done something in it
        QVERIFY(WaitUntil([&] { return window.Title() == QLatin1String("clicked"); }));
        window.dialog->AdPanel().OnArchiveHeader(8, 6);
        QVERIFY(window.WaitUntilShowing(QUrl(server.Base() + "/gg/8.php?yhid=6")));
        QVERIFY(window.OnlyTheWindowIsShown());
    }

    // A server that takes the request and never answers: the local page after the wait.
    void aServerThatNeverAnswersGetsTheLocalPage()
    {
        TestWebServer server;
        server.unanswered << QStringLiteral("/gg/A.php");
        UnpackerSettings settings = SettingsFor(server.Base());
        settings.adPage.answerWaitMs = 1000;
        HostileWindow window(settings);
        QVERIFY(server.WaitForRequest(QStringLiteral("/gg/A.php")));
        QVERIFY(window.WaitUntilLocalPage());
        QVERIFY(!window.dialog->Browser().IsCovered() ||
                WaitUntil([&] { return !window.dialog->Browser().IsCovered(); }));
    }

    // A page that eats memory: its renderer is ended at the bound and the local page shown.
    void aPageThatEatsMemoryIsEnded()
    {
        TestWebServer server;
        server.pages[QStringLiteral("/gg/A.php")] = Page(QStringLiteral(
            "<script>const kept = [];"
            "setInterval(() => { kept.push(new Float64Array(1 << 20).fill(kept.length + 1)); }, 20);"
            "</script>"));
        UnpackerSettings settings = SettingsFor(server.Base());
        settings.adPage.memoryBound = uint64_t{300} << 20;
        HostileWindow window(settings);
        QSignalSpy ended(window.Page(), &QWebEnginePage::renderProcessTerminated);
        QVERIFY(server.WaitForRequest(QStringLiteral("/gg/A.php")));
        QVERIFY(WaitUntil([&] { return !ended.isEmpty(); }));
        // Ended by the panel at its bound, long before the engine's own limits would end it.
        QCOMPARE(ended.first().first().value<QWebEnginePage::RenderProcessTerminationStatus>(),
                 QWebEnginePage::KilledTerminationStatus);
        QVERIFY(window.WaitUntilLocalPage());
        QVERIFY(window.Closes());
    }

    // The local page runs no script, whatever the file holds.
    void theLocalPageRunsNoScript()
    {
        QTemporaryDir folder;
        UnpackerSettings settings = SettingsFor(UnusedServerBase());
        settings.fallbackPage = folder.filePath(QStringLiteral("gg.htm"));
        QFile page(settings.fallbackPage);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>local</title></head><body><script>document.title = 'ran';</script></body></html>");
        page.close();
        HostileWindow window(settings);
        QVERIFY(window.WaitUntilShowing(QUrl::fromLocalFile(settings.fallbackPage)));
        QCOMPARE(window.Title(), QStringLiteral("local"));
    }

    // Where the renderer has no sandbox, the server is never asked: the local page stands for it.
    void withoutTheSandboxOnlyTheLocalPage()
    {
        TestWebServer server;
        UnpackerSettings settings = SettingsFor(server.Base());
        settings.adPage.remotePages = false;
        HostileWindow window(settings);
        QVERIFY(window.WaitUntilLocalPage());
        window.dialog->AdPanel().OnArchiveHeader(8, 6);
        QCOMPARE(window.dialog->AdPanel().HeaderReads(), 0);   // applied on the window's thread, later
        QVERIFY(WaitUntil([&] { return window.dialog->AdPanel().HeaderReads() == 1; }));
        QVERIFY(server.Requests().isEmpty());
        QCOMPARE(window.navigations, QList<QUrl>{window.dialog->AdPanel().FallbackPageUrl()});
    }
};

int main(int argc, char** argv)
{
    PrepareHeadless();
    QApplication application(argc, argv);
    HostilePageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HostilePageTest.moc"
