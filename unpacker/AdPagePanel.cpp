#include "unpacker/AdPagePanel.h"

#include "unpacker/AdPageView.h"
#include "unpacker/Desktop.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

namespace zubri {
namespace {

// Chromium's net::ERR_ABORTED: a load that a newer navigation replaced; it did not fail.
constexpr int kLoadAborted = -3;

// The page asked for is not what the view would show: the server could not be reached, or answered
// with an HTTP error. The view's own error pages are turned off, so the view still shows the last
// page until the local page replaces it.
bool LoadFailed(const QWebEngineLoadingInfo& info)
{
    if (info.isErrorPage()) return true;
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return false;
    return info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain || info.errorCode() != kLoadAborted;
}

// A load that failed before the view took anything from it (no connection, no file): the view
// still shows the page before it. An answer with an error status has replaced that page.
bool LeftPageAsItWas(const QWebEngineLoadingInfo& info)
{
    return !info.isErrorPage() && info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain;
}

QString WithoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return address;
}

} // namespace

AdPagePanel::AdPagePanel(AdPageView& browser, const QString& serverBase, const QString& fallbackPage,
                           IUnpackerDesktop& desktop, QObject* parent)
    : QObject(parent), browser_(browser), serverBase_(WithoutTrailingSlash(serverBase)),
      fallbackPage_(fallbackPage), desktop_(desktop),
      navigator_(serverBase.toStdString(), QUrl::fromLocalFile(fallbackPage).toString().toStdString())
{
    connect(browser_.page(), &QWebEnginePage::loadingChanged, this, &AdPagePanel::OnLoadingChanged);
    connect(browser_.page(), &QWebEnginePage::newWindowRequested, this, &AdPagePanel::OnNewWindowRequested);
}

QUrl AdPagePanel::StartPageUrl() const
{
    return QUrl(serverBase_ + QString::fromUtf8(kStartPagePath));
}

QUrl AdPagePanel::AdPageUrl(int32_t adPageId, int32_t userId) const
{
    return QUrl(serverBase_ + QString::fromStdString(AdPagePath(adPageId, userId)));
}

QUrl AdPagePanel::FallbackPageUrl() const
{
    return QUrl::fromLocalFile(fallbackPage_);
}

void AdPagePanel::ShowStartPage()
{
    NavigateTo(QUrl(QString::fromStdString(navigator_.StartPage())));
}

void AdPagePanel::OnArchiveHeader(int32_t adPageId, int32_t userId)
{
    QMetaObject::invokeMethod(
        this, [this, adPageId, userId] { ApplyArchiveHeader(adPageId, userId); }, Qt::QueuedConnection);
}

void AdPagePanel::ApplyArchiveHeader(int32_t adPageId, int32_t userId)
{
    if (const auto url = navigator_.OnArchiveHeader(adPageId, userId)) NavigateTo(QUrl(QString::fromStdString(*url)));
}

void AdPagePanel::NavigateTo(const QUrl& url)
{
    browser_.Cover();
    browser_.Navigate(url);
    emit Navigated(url);
}

// Every page the view loads stays behind the curtain until it has loaded: a server's answer with an
// error status is only known then, and by then the view has shown what came with it. A page that
// failed is never uncovered: the local page stands in for it (once for each navigation the panel
// started, mostly because the server cannot be reached), or the last good page stays in view.
void AdPagePanel::OnLoadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus: browser_.Cover(); return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (!info.isErrorPage()) {
            browser_.UncoverWhenDrawn();
            return;
        }
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus: break;
    }
    if (!LoadFailed(info)) {
        // Replaced by a newer load, which decides; or stopped, leaving the page as it was.
        if (!browser_.page()->isLoading()) browser_.UncoverAsBefore();
        return;
    }
    const std::optional<std::string> fallbackPage = navigator_.OnLoadFailed();
    if (!fallbackPage) {
        if (LeftPageAsItWas(info)) browser_.UncoverAsBefore();
        return;
    }
    const QUrl fallback(QString::fromStdString(*fallbackPage));
    browser_.Navigate(fallback);
    emit Navigated(fallback);
}

// A page opens a new window: it opens in the user's web browser. Only web addresses are handed on;
// a page must not make the desktop open local files or other programs' address schemes.
void AdPagePanel::OnNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    const QUrl url = request.requestedUrl();
    if (AdPageNavigator::OpensInUserBrowser(url.toString(QUrl::FullyEncoded).toStdString())) desktop_.OpenUrl(url);
}

} // namespace zubri
