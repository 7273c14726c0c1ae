// The ad page view: the window's embedded web browser, a web view with the one operation the window
// uses. It never shows the engine's own error pages and takes no drops. The ad page panel listens to
// its page's signals and decides, through its page, what the page may load.
//
// Its page answers what a page may ask of the window by itself: no file chooser opens (nothing is
// chosen), no page message box either (alert is passed over, confirm and the question before leaving
// a page are answered yes, prompt is cancelled), no file-system access, no download; it writes
// nothing to the clipboard and opens no window without a user's click.
//
// A curtain can be drawn over the page: it holds the last good picture the view showed (before the
// first page, the window's background), so that nothing the user should not see ever appears: not
// the black and white of a view that has not drawn yet, not a page the server answered with an
// error status while the local page is loaded in its place.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

class QTimer;

namespace zubri {

class AdPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit AdPage(QObject* parent);
    // Decides every navigation of the page and its frames; true lets it load. Without one, all do.
    std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)> navigationFilter;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return true; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
};

class AdPageView : public QWebEngineView {
    Q_OBJECT
public:
    explicit AdPageView(QWidget* parent = nullptr);
    ~AdPageView() override;

    AdPage* Page() const { return page_; }

    // Loads a web address or a local file into this view; no flags, frame, post data or headers. The
    // local page runs no script.
    void Navigate(const QUrl& url);

    // Draws the curtain, holding what the view shows now; nothing when it is drawn already.
    void Cover();
    // Opens the curtain once the page that has just loaded has presented its first paint (a page
    // that never paints, after two seconds).
    void UncoverWhenDrawn();
    // Opens the curtain at once, when the view still shows the page it showed when it was drawn.
    void UncoverAsBefore();
    bool IsCovered() const;

signals:
    // The user clicked in the page, or pressed Enter or Space in it.
    void UserClicked();

protected:
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AskWhetherDrawn();
    void StopWaiting();
    void Uncover();

    class Curtain;
    AdPage* page_ = nullptr;
    Curtain* curtain_ = nullptr;
    QTimer* uncoverAnyway_ = nullptr;
    QTimer* uncoverAfterPaint_ = nullptr;
    QTimer* askAgain_ = nullptr;
    int drawnQuestion_ = 0;   // answers to earlier questions are ignored
    bool hasShownPage_ = false;   // before the first page the curtain shows the window's background
};

} // namespace zubri
