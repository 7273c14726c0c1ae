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

QString WithoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return address;
}

} // namespace

CAdPagePanel::CAdPagePanel(AdPageView& browser, const QString& serverBase, const QString& fallbackPage,
                           IUnpackerDesktop& desktop, QObject* parent)
    : QObject(parent), browser_(browser), serverBase_(WithoutTrailingSlash(serverBase)),
      fallbackPage_(fallbackPage), desktop_(desktop)
{
    connect(browser_.page(), &QWebEnginePage::loadingChanged, this, &CAdPagePanel::OnLoadingChanged);
    connect(browser_.page(), &QWebEnginePage::newWindowRequested, this, &CAdPagePanel::OnNewWindowRequested);
}

QUrl CAdPagePanel::StartPageUrl() const
{
    return QUrl(serverBase_ + QString::fromUtf8(kStartPagePath));
}

QUrl CAdPagePanel::AdPageUrl(int32_t adPageId, int32_t userId) const
{
    return QUrl(serverBase_ + QString::fromStdString(AdPagePath(adPageId, userId)));
}

QUrl CAdPagePanel::FallbackPageUrl() const
{
    return QUrl::fromLocalFile(fallbackPage_);
}

void CAdPagePanel::ShowStartPage()
{
    rule_.Reset();
    NavigateTo(StartPageUrl());
}

void CAdPagePanel::OnArchiveHeader(int32_t adPageId, int32_t userId)
{
    QMetaObject::invokeMethod(
        this, [this, adPageId, userId] { ApplyArchiveHeader(adPageId, userId); }, Qt::QueuedConnection);
}

void CAdPagePanel::ApplyArchiveHeader(int32_t adPageId, int32_t userId)
{
    if (rule_.OnArchiveHeader(adPageId, userId)) NavigateTo(AdPageUrl(adPageId, userId));
}

void CAdPagePanel::NavigateTo(const QUrl& url)
{
    fallbackAllowed_ = true;
    browser_.Navigate(url);
    emit Navigated(url);
}

// A load failed (mostly: the server cannot be reached); the local page stands in for it, once for
// each navigation the panel started.
void CAdPagePanel::OnLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (!LoadFailed(info) || !fallbackAllowed_) return;
    fallbackAllowed_ = false;
    const QUrl fallback = FallbackPageUrl();
    browser_.Navigate(fallback);
    emit Navigated(fallback);
}

// A page opens a new window: it opens in the user's web browser. Only web addresses are handed on;
// a page must not make the desktop open local files or other programs' address schemes.
void CAdPagePanel::OnNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    const QUrl url = request.requestedUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) desktop_.OpenUrl(url);
}

} // namespace zubri
