#include "unpacker/AdPageView.h"

#include <QChildEvent>
#include <QPainter>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace zubri {
namespace {

// A page that has loaded but never paints (a blank page) is shown after this long.
constexpr int kUncoverAnywayMs = 2000;
// About one frame of the view.
constexpr int kFrameMs = 40;

} // namespace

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
    // A load that fails leaves the view as it was instead of showing the engine's own error page;
    // the ad page panel puts the local page there.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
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
    // The frame that showed the first paint may have been drawn already when the answer comes.
    uncoverAfterFrame_ = new QTimer(this);
    uncoverAfterFrame_->setSingleShot(true);
    uncoverAfterFrame_->setInterval(kFrameMs);
    connect(uncoverAfterFrame_, &QTimer::timeout, this, &AdPageView::Uncover);
    askAgain_ = new QTimer(this);
    askAgain_->setSingleShot(true);
    askAgain_->setInterval(kFrameMs / 2);
    connect(askAgain_, &QTimer::timeout, this, &AdPageView::AskWhetherDrawn);
}

AdPageView::~AdPageView() = default;

void AdPageView::Navigate(const QUrl& url)
{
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
// curtain opens with the next frame the view draws after that.
void AdPageView::AskWhetherDrawn()
{
    const int asking = ++drawnQuestion_;
    page()->runJavaScript(QStringLiteral("performance.getEntriesByType('paint').length"),
                          QWebEngineScript::ApplicationWorld, [this, asking](const QVariant& paints) {
                              if (asking != drawnQuestion_ || !uncoverAnyway_->isActive()) return;
                              if (paints.toInt() > 0) {
                                  uncoverOnNextFrame_ = true;
                                  uncoverAfterFrame_->start();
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
    uncoverOnNextFrame_ = false;
    uncoverAnyway_->stop();
    uncoverAfterFrame_->stop();
    askAgain_->stop();
}

void AdPageView::Uncover()
{
    StopWaiting();
    if (curtain_->isHidden()) return;
    hasShownPage_ = true;
    curtain_->hide();
}

void AdPageView::OnFrameDrawn()
{
    if (uncoverOnNextFrame_) Uncover();
}

// The page draws into a child widget made when the first page loads (a Qt Quick widget); its
// window says when a frame has been drawn.
void AdPageView::WatchFrames(QWidget* drawingWidget)
{
    auto* quick = qobject_cast<QQuickWidget*>(drawingWidget);
    if (quick == nullptr || quick->property("zubriWatched").toBool()) return;
    quick->setProperty("zubriWatched", true);
    connect(quick->quickWindow(), &QQuickWindow::afterRendering, this, &AdPageView::OnFrameDrawn,
            Qt::QueuedConnection);
}

// The drawing child takes no drops either, and stays below the curtain.
void AdPageView::childEvent(QChildEvent* event)
{
    QWebEngineView::childEvent(event);
    if (!(event->added() || event->polished()) || !event->child()->isWidgetType()) return;
    auto* child = static_cast<QWidget*>(event->child());
    if (child == curtain_) return;
    child->setAcceptDrops(false);
    WatchFrames(child);
    if (curtain_ != nullptr && !curtain_->isHidden()) curtain_->raise();
}

void AdPageView::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    curtain_->setGeometry(rect());
}

} // namespace zubri
