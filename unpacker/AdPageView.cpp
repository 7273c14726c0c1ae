#include "unpacker/AdPageView.h"

#include <QChildEvent>
#include <QPainter>
#include <QTimer>
#include <QWebEngineScript>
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

void AdPageView::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    curtain_->setGeometry(rect());
}

} // namespace zubri
