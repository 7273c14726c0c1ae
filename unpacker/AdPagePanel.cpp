#include "unpacker/AdPagePanel.h"

#include "platform/Processes.h"
#include "unpacker/AdPageView.h"
#include "unpacker/Desktop.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>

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

// How often the renderer's memory is looked at.
constexpr int kMemoryWatchMs = 500;

std::string Address(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

AdPageLimits AdPageLimits::ForThisProcess()
{
    AdPageLimits limits;
    limits.remotePages = !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") &&
                         !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
    return limits;
}

AdPagePanel::AdPagePanel(AdPageView& browser, const QString& serverBase, const QString& fallbackPage,
                           const AdPageLimits& limits, IUnpackerDesktop& desktop, QObject* parent)
    : QObject(parent), browser_(browser), serverBase_(WithoutTrailingSlash(serverBase)),
      fallbackPage_(fallbackPage), limits_(limits), desktop_(desktop),
      navigator_(serverBase.toStdString(), Address(QUrl::fromLocalFile(fallbackPage)), limits.remotePages),
      guard_(serverBase.toStdString(), Address(QUrl::fromLocalFile(fallbackPage)))
{
    AdPage* page = browser_.Page();
    page->navigationFilter = [this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
        return AcceptNavigation(url, type, isMainFrame);
    };
    connect(page, &QWebEnginePage::loadingChanged, this, &AdPagePanel::OnLoadingChanged);
    connect(page, &QWebEnginePage::newWindowRequested, this, &AdPagePanel::OnNewWindowRequested);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &AdPagePanel::OnRendererEnded);
    // The view's address after every redirect: a page that has left the product server goes.
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (guard_.OnShown(Address(url)) == PageAction::ShowLocalPage) ShowLocalPage();
    });
    connect(&browser_, &AdPageView::UserClicked, this, [this] { guard_.OnUserClick(); });

    answerWait_.setSingleShot(true);
    answerWait_.setInterval(limits_.answerWaitMs);
    connect(&answerWait_, &QTimer::timeout, this, [this] {
        // Nothing has come of the page yet: the server took the request and does not answer.
        if (browser_.page()->isLoading() && browser_.IsCovered()) FallBack();
    });
    memoryWatch_.setInterval(kMemoryWatchMs);
    connect(&memoryWatch_, &QTimer::timeout, this, &AdPagePanel::CheckRendererMemory);
    memoryWatch_.start();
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
    if (url.isLocalFile())
        answerWait_.stop();
    else
        answerWait_.start();
    emit Navigated(url);
}

// The local page in place of a page that failed, once for each navigation the panel started.
void AdPagePanel::FallBack()
{
    if (const std::optional<std::string> fallbackPage = navigator_.OnLoadFailed())
        NavigateTo(QUrl(QString::fromStdString(*fallbackPage)));
}

// The local page in place of a page that must not stay; after the event that asked for it.
void AdPagePanel::ShowLocalPage()
{
    QMetaObject::invokeMethod(this, [this] { NavigateTo(FallbackPageUrl()); }, Qt::QueuedConnection);
}

bool AdPagePanel::AcceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    const std::string address = Address(url);
    const bool redirect = type == QWebEnginePage::NavigationTypeRedirect;
    switch (guard_.OnNavigation({address, isMainFrame, redirect})) {
    case PageAction::Load: return true;
    case PageAction::Refuse: return false;
    case PageAction::OpenInUserBrowser: desktop_.OpenUrl(url); return false;
    case PageAction::ShowLocalPage: ShowLocalPage(); return false;
    }
    return false;
}

// Every page the view loads stays behind the curtain until it has loaded: a server's answer with an
// error status is only known then, and by then the view has shown what came with it. A page that
// failed is never uncovered: the local page stands in for it (once for each navigation the panel
// started, mostly because the server cannot be reached), or the last good page stays in view.
void AdPagePanel::OnLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) answerWait_.stop();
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
    NavigateTo(QUrl(QString::fromStdString(*fallbackPage)));
}

// No window opens; a web address the user's click asked for opens in the user's browser.
void AdPagePanel::OnNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    const QUrl url = request.requestedUrl();
    if (guard_.OnNewWindow(Address(url), request.isUserInitiated()) == PageAction::OpenInUserBrowser)
        desktop_.OpenUrl(url);
}

// A renderer that ended (the memory bound, or a crash) leaves the view empty: the local page goes
// there, unless it was the local page's own.
void AdPagePanel::OnRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status)
{
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    if (browser_.page()->url() != FallbackPageUrl()) ShowLocalPage();
}

void AdPagePanel::CheckRendererMemory()
{
    const qint64 renderer = browser_.page()->renderProcessPid();
    if (renderer <= 0) return;
    const std::optional<uint64_t> held = platform::ResidentBytesOf(renderer);
    if (held && *held > limits_.memoryBound) platform::EndProcess(renderer);
}

} // namespace zubri
