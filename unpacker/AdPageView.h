// The ad page view: the window's embedded web browser, a web view with the one operation the window
// uses. It never shows the engine's own error pages and takes no drops. The ad page panel listens to
// its page's signals.
#pragma once

#include <QUrl>
#include <QWebEngineView>

namespace zubri {

class AdPageView : public QWebEngineView {
    Q_OBJECT
public:
    explicit AdPageView(QWidget* parent = nullptr);
    ~AdPageView() override;

    // Loads a web address or a local file into this view; no flags, frame, post data or headers.
    void Navigate(const QUrl& url);

protected:
    void childEvent(QChildEvent* event) override;
};

} // namespace zubri
