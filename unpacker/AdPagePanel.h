// The ad page panel: the start page when the window opens, the ad page each archive's IDs choose,
// the local page gg.htm when a page cannot be loaded (the browser never shows an error page of its
// own), and new windows opened in the user's browser.
#pragma once

#include "unpacker/AdPageNavigator.h"
#include "unpacker/UnpackJob.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;

namespace zubri {

class AdPageView;
class IUnpackerDesktop;

class AdPagePanel : public QObject, public IAdPagePanel {
    Q_OBJECT
public:
    // serverBase: scheme and host (and port) of the product web server; fallbackPage: the full
    // path of the local page.
    AdPagePanel(AdPageView& browser, const QString& serverBase, const QString& fallbackPage,
                 IUnpackerDesktop& desktop, QObject* parent = nullptr);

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
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnNewWindowRequested(QWebEngineNewWindowRequest& request);

    AdPageView& browser_;
    QString serverBase_;
    QString fallbackPage_;
    IUnpackerDesktop& desktop_;
    AdPageNavigator navigator_;   // used on the window's thread only
};

} // namespace zubri
