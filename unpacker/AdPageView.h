// The ad page view: the window's embedded web browser, a web view with the one operation the window
// uses. It never shows the engine's own error pages and takes no drops. The ad page panel listens to
// its page's signals.
//
// A curtain can be drawn over the page: it holds the last good picture the view showed (before the
// first page, the window's background), so that nothing the user should not see ever appears: not
// the black and white of a view that has not drawn yet, not a page the server answered with an
// error status while the local page is loaded in its place.
#pragma once

#include <QUrl>
#include <QWebEngineView>

class QTimer;

namespace zubri {

class AdPageView : public QWebEngineView {
    Q_OBJECT
public:
    explicit AdPageView(QWidget* parent = nullptr);
    ~AdPageView() override;

    // Loads a web address or a local file into this view; no flags, frame, post data or headers.
    void Navigate(const QUrl& url);

    // Draws the curtain, holding what the view shows now; nothing when it is drawn already.
    void Cover();
    // Opens the curtain once the page that has just loaded has presented its first paint (a page
    // that never paints, after two seconds).
    void UncoverWhenDrawn();
    // Opens the curtain at once, when the view still shows the page it showed when it was drawn.
    void UncoverAsBefore();
    bool IsCovered() const;

protected:
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AskWhetherDrawn();
    void StopWaiting();
    void Uncover();

    class Curtain;
    Curtain* curtain_ = nullptr;
    QTimer* uncoverAnyway_ = nullptr;
    QTimer* uncoverAfterPaint_ = nullptr;
    QTimer* askAgain_ = nullptr;
    int drawnQuestion_ = 0;   // answers to earlier questions are ignored
    bool hasShownPage_ = false;   // before the first page the curtain shows the window's background
};

} // namespace zubri
