// The ad page panel: the start page when the window opens, the ad page each archive's IDs choose,
// the local page gg.htm when a page cannot be loaded or the server does not answer in time (the
// browser never shows an error page of its own). What a page may do is AdPageGuard's: a web address
// the user clicked opens in the user's browser, once per click; the page stays on the product server;
// a page whose renderer grows past the memory bound is ended and the local page shown.
#pragma once

#include "unpacker/AdPageGuard.h"
#include "unpacker/AdPageNavigator.h"
#include "unpacker/UnpackJob.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;

namespace zubri {

class AdPageView;
class IUnpackerDesktop;

struct AdPageLimits {
    // Whether pages from the server are shown at all: not where the browser engine cannot confine
    // its renderer (as root it runs without its sandbox); the local page stands for them then.
    bool remotePages = true;
    int answerWaitMs = kPageAnswerWaitMs;
    uint64_t memoryBound = kPageMemoryBound;

    // Remote pages only while the renderer runs in the engine's sandbox.
    static AdPageLimits ForThisProcess();
};

class AdPagePanel : public QObject, public IAdPagePanel {
    Q_OBJECT
public:
    // serverBase: scheme and host (and port) of the product web server; fallbackPage: the full
    // path of the local page.
    AdPagePanel(AdPageView& browser, const QString& serverBase, const QString& fallbackPage,
                 const AdPageLimits& limits, IUnpackerDesktop& desktop, QObject* parent = nullptr);

    // Counting of header reads begins again and the browser loads the start page.
    void ShowStartPage();

    // Called by the extraction engine on its worker thread. The rule is applied on the window's
    // thread, in the order of the calls; the worker never waits for it or for a page.
    void OnArchiveHeader(int32_t adPageId, int32_t userId) override;

    QUrl StartPageUrl() const;
    QUrl AdPageUrl(int32_t adPageId, int32_t userId) const;
    QUrl FallbackPageUrl() const;
    int32_t HeaderReads() const { return navigator_.HeaderReads(); }

signals:
    // Every navigation the panel starts, the fallback to the local page included.
    void Navigated(const QUrl& url);

private:
    void ApplyArchiveHeader(int32_t adPageId, int32_t userId);
    void NavigateTo(const QUrl& url);
    void FallBack();
    void ShowLocalPage();
    bool AcceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnNewWindowRequested(QWebEngineNewWindowRequest& request);
    void OnRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status);
    void CheckRendererMemory();

    AdPageView& browser_;
    QString serverBase_;
    QString fallbackPage_;
    AdPageLimits limits_;
    IUnpackerDesktop& desktop_;
    AdPageNavigator navigator_;   // used on the window's thread only
    AdPageGuard guard_;
    QTimer answerWait_;
    QTimer memoryWatch_;
};

} // namespace zubri
