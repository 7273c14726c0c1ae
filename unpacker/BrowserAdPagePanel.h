// The ad page panel over an embedded browser control that reports its navigations, failures, new
// windows and downloads as events (the Windows web-browser control): the control sits behind
// IBrowserControl, so another one can replace it; what to show is AdPageNavigator's decision and
// what a page may do AdPageGuard's. Plain C++: the window hosts the control
// and carries the engine's calls to its own thread.
#pragma once

#include "unpacker/AdPageGuard.h"
#include "unpacker/AdPageNavigator.h"
#include "unpacker/UnpackJob.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zubri {

// The browser control as the panel uses it. Addresses are UTF-8.
class IBrowserControl {
public:
    virtual ~IBrowserControl() = default;
    virtual void Navigate(const std::string& address) = 0;
};

// What the control reports, on the window's thread.
class IBrowserEvents {
public:
    virtual ~IBrowserEvents() = default;
    // The control is about to load an address; topFrame: into its own page, not a frame inside it.
    // true: cancel, so it does not.
    virtual bool OnBeforeNavigate(std::string_view address, bool topFrame) = 0;
    // The control has loaded an address (after every redirect).
    virtual void OnNavigateComplete(std::string_view address, bool topFrame) = 0;
    // A page could not be loaded, or its server answered with an HTTP error status. true: cancel, so
    // the control shows no error page.
    virtual bool OnNavigateError(std::string_view address, bool topFrame, long status) = 0;
    // A page opens a new window; userInitiated: the control says a user's click asked for it. true:
    // cancel, so the control opens none itself.
    virtual bool OnNewWindow(std::string_view address, bool userInitiated) = 0;
    // The control is about to download a file; activeDocument: one it would show itself. true: cancel.
    virtual bool OnFileDownload(bool activeDocument) = 0;
    // The user clicked in the control, or pressed Enter or Space in it.
    virtual void OnUserClick() = 0;
};

class BrowserAdPagePanel final : public IAdPagePanel, public IBrowserEvents {
public:
    // runOnWindowThread: runs a task on the window's thread, in order, without waiting for it;
    // openInUserBrowser: opens a web address in the user's default browser.
    BrowserAdPagePanel(AdPageNavigator navigator, std::function<void(std::function<void()>)> runOnWindowThread,
                       std::function<void(const std::string&)> openInUserBrowser);

    // The control, or none when it could not be created: the panel then stays blank, and the rules
    // go on as if it were there.
    void SetBrowser(IBrowserControl* browser) { browser_ = browser; }

    // On the window's thread: counting of header reads begins again and the start page is loaded.
    void ShowStartPage();
    // From the extraction engine's worker: the rule is applied on the window's thread, in the order
    // of the calls; the worker never waits for it or for a page.
    void OnArchiveHeader(int32_t adPageId, int32_t userId) override;

    // What the page may load is the guard's: a refused address goes nowhere, a clicked web address
    // of another site goes to the user's browser, a redirect away from the product server brings the
    // local page. The panel's own navigations always pass.
    bool OnBeforeNavigate(std::string_view address, bool topFrame) override;
    // A page that has ended up off the product server (a server's redirect) is replaced by the local page.
    void OnNavigateComplete(std::string_view address, bool topFrame) override;
    // Every failure is cancelled, so no error page is ever shown; a failure of the control's own page
    // brings the local page instead (once per navigation the panel started). The local page is
    // loaded after the event has returned.
    bool OnNavigateError(std::string_view address, bool topFrame, long status) override;
    // Every new window is cancelled; a web address the user clicked opens in the user's browser.
    bool OnNewWindow(std::string_view address, bool userInitiated) override;
    // Downloads are cancelled; what the control shows itself (a page) is not a download.
    bool OnFileDownload(bool activeDocument) override;
    void OnUserClick() override { guard_.OnUserClick(); }

    // Every navigation the panel started, in order, the local page included.
    const std::vector<std::string>& Navigations() const { return navigations_; }
    int32_t HeaderReads() const { return navigator_.HeaderReads(); }

private:
    void NavigateTo(const std::string& address);
    void ShowLocalPageLater();

    AdPageNavigator navigator_;   // used on the window's thread only
    AdPageGuard guard_;
    std::function<void(std::function<void()>)> runOnWindowThread_;
    std::function<void(const std::string&)> openInUserBrowser_;
    IBrowserControl* browser_ = nullptr;
    std::vector<std::string> navigations_;
};

} // namespace zubri
