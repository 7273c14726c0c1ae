// The window's embedded web browser (control 1000): a web view with the one operation the window
// uses. It never shows the engine's own error pages and takes no drops. The ad page panel listens to
// its page's signals.
#pragma once

#include <QUrl>
#include <QWebEngineView>

namespace zubri {

class CExplorer1 : public QWebEngineView {
    Q_OBJECT
public:
    explicit CExplorer1(QWidget* parent = nullptr);
    ~CExplorer1() override;

    // Loads a web address or a local file into this view; no flags, frame, post data or headers.
    void Navigate(const QUrl& url);

protected:
    void childEvent(QChildEvent* event) override;
};

} // namespace zubri
