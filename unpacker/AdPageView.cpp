#include "unpacker/AdPageView.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace zubri {
namespace {

// A page that has loaded but never paints (a blank page) is shown after this long.
constexpr int kUncoverAnywayMs = 2000;
// How often the page is asked whether it has painted, about half a frame of the view.
constexpr int kAskAgainMs = 20;
// From the page's first paint to the view showing it. The view gets the painted frame some frames
// later, and later still on a busy machine: opening with the first frame the view drew after the
// paint showed white frames now and then while another process kept the other processor busy.
constexpr int kShownAfterPaintMs = 150;

// Run in every document of the page and its frames before the page's own scripts: the clipboard
// cannot be written, whatever the page calls on a click.
constexpr const char* kNoClipboardWrites = R"js(
(() => {
    const execCommand = Document.prototype.execCommand;
    Object.defineProperty(Document.prototype, 'execCommand', {
        value: function (command, ...rest) {
            const name = String(command).toLowerCase();
            if (name === 'copy' || name === 'cut') return false;
            return execCommand.call(this, command, ...rest);
        }
    });
    if (navigator.clipboard) Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
})();
)js";

void RefuseClipboardWrites(QWebEnginePage& page)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("zubri-no-clipboard-writes"));
    script.setSourceCode(QString::fromUtf8(kNoClipboardWrites));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    page.scripts().insert(script);
}

} // namespace

AdPage::AdPage(QObject* parent) : QWebEnginePage(parent)
{
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    RefuseClipboardWrites(*this);
}

bool AdPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return navigationFilter ? navigationFilter(url, type, isMainFrame) : true;
}

// The window's background with the held picture on it, in place of the page.
class AdPageView::Curtain : public QWidget {
public:
    explicit Curtain(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("adPageCurtain"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAcceptDrops(false);
    }
    void Hold(const QPixmap& picture)
    {
        picture_ = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        if (!picture_.isNull()) painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
};

AdPageView::AdPageView(QWidget* parent) : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("adPageView"));
    page_ = new AdPage(this);
    setPage(page_);
    qApp->installEventFilter(this);
    // A load that fails leaves the view as it was instead of showing the engine's own error page;
    // the ad page panel puts the local page there.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Other programs' address schemes are never handed to the desktop; local pages reach no other
    // local file; windows open only on a click.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    connect(page_->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                if (download->page() == page_) download->cancel();
            });
    // Files dropped here go to the window, which extracts archives, rather than being opened as pages.
    setAcceptDrops(false);

    // Drawn from the start: the view is black, then white, until its first page has drawn itself.
    curtain_ = new Curtain(this);
    curtain_->setGeometry(rect());
    curtain_->raise();
    uncoverAnyway_ = new QTimer(this);
    uncoverAnyway_->setSingleShot(true);
    uncoverAnyway_->setInterval(kUncoverAnywayMs);
    connect(uncoverAnyway_, &QTimer::timeout, this, &AdPageView::Uncover);
    uncoverAfterPaint_ = new QTimer(this);
    uncoverAfterPaint_->setSingleShot(true);
    uncoverAfterPaint_->setInterval(kShownAfterPaintMs);
    connect(uncoverAfterPaint_, &QTimer::timeout, this, &AdPageView::Uncover);
    askAgain_ = new QTimer(this);
    askAgain_->setSingleShot(true);
    askAgain_->setInterval(kAskAgainMs);
    connect(askAgain_, &QTimer::timeout, this, &AdPageView::AskWhetherDrawn);
}

AdPageView::~AdPageView() = default;

void AdPageView::Navigate(const QUrl& url)
{
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !url.isLocalFile());
    load(url);
}

bool AdPageView::IsCovered() const
{
    return curtain_->isVisible();
}

void AdPageView::Cover()
{
    StopWaiting();
    if (!curtain_->isHidden()) return;
    curtain_->Hold(grab());
    curtain_->setGeometry(rect());
    curtain_->show();
    curtain_->raise();
}

void AdPageView::UncoverWhenDrawn()
{
    if (curtain_->isHidden()) return;
    uncoverAnyway_->start();
    AskWhetherDrawn();
}

// A page that has loaded may not have drawn anything yet: the view would show a white frame, or
// still the page before. The page's paint timing says when its first frame was presented; the
// curtain opens a little after that, once the view has it too.
void AdPageView::AskWhetherDrawn()
{
    const int asking = ++drawnQuestion_;
    page()->runJavaScript(QStringLiteral("performance.getEntriesByType('paint').length"),
                          QWebEngineScript::ApplicationWorld, [this, asking](const QVariant& paints) {
                              if (asking != drawnQuestion_ || !uncoverAnyway_->isActive()) return;
                              if (paints.toInt() > 0) {
                                  uncoverAfterPaint_->start();
                              } else {
                                  askAgain_->start();
                              }
                          });
}

void AdPageView::UncoverAsBefore()
{
    if (hasShownPage_) Uncover();
}

void AdPageView::StopWaiting()
{
    ++drawnQuestion_;
    uncoverAnyway_->stop();
    uncoverAfterPaint_->stop();
    askAgain_->stop();
}

void AdPageView::Uncover()
{
    StopWaiting();
    if (curtain_->isHidden()) return;
    hasShownPage_ = true;
    curtain_->hide();
}

// The drawing child takes no drops either, and stays below the curtain.
void AdPageView::childEvent(QChildEvent* event)
{
    QWebEngineView::childEvent(event);
    if (!(event->added() || event->polished()) || !event->child()->isWidgetType()) return;
    auto* child = static_cast<QWidget*>(event->child());
    if (child == curtain_) return;
    child->setAcceptDrops(false);
    if (curtain_ != nullptr && !curtain_->isHidden()) curtain_->raise();
}

// The page's drawing child gets the user's input; a click or Enter or Space there is the user's. The
// engine makes that child anew as pages come and go, so the view watches the input of the whole
// application and keeps what lands inside itself.
bool AdPageView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::KeyPress) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (target == nullptr || target == this || target == curtain_ || !isAncestorOf(target)) return false;
    switch (type) {
    case QEvent::MouseButtonRelease: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton || button == Qt::MiddleButton) emit UserClicked();
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) emit UserClicked();
        break;
    }
    default: break;
    }
    return false;
}

void AdPageView::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    curtain_->setGeometry(rect());
}

} // namespace zubri
