#include "unpacker/AdPageView.h"

#include <QChildEvent>
#include <QWebEngineSettings>

namespace zubri {

AdPageView::AdPageView(QWidget* parent) : QWebEngineView(parent)
{
    setObjectName(QStringLiteral("adPageView"));
    // A load that fails leaves the view as it was instead of showing the engine's own error page;
    // the ad page panel puts the local page there.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Files dropped here go to the window, which extracts archives, rather than being opened as pages.
    setAcceptDrops(false);
}

AdPageView::~AdPageView() = default;

void AdPageView::Navigate(const QUrl& url)
{
    load(url);
}

// The view draws through a child widget made when the first page loads; it takes no drops either.
void AdPageView::childEvent(QChildEvent* event)
{
    QWebEngineView::childEvent(event);
    if ((event->added() || event->polished()) && event->child()->isWidgetType()) static_cast<QWidget*>(event->child())->setAcceptDrops(false);
}

} // namespace zubri
