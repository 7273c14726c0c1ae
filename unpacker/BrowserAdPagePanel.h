// The ad page panel over an embedded browser control that reports its failures and new windows as
// events (the Windows web-browser control): the control sits behind IBrowserControl, so another one
// can replace it, and the decisions are AdPageNavigator's. Plain C++: the window hosts the control
// and carries the engine's calls to its own thread.
#pragma once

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
    // A page could not be loaded, or its server answered with an HTTP error status; topFrame: the
    // control's own page, not a frame inside it. true: cancel, so the control shows no error page.
    virtual bool OnNavigateError(std::string_view address, bool topFrame, long status) = 0;
    // A page opens a new window. true: cancel, so the control opens none itself.
    virtual bool OnNewWindow(std::string_view address) = 0;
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

    // Every failure is cancelled, so no error page is ever shown; a failure of the control's own page
    // brings the local page instead (once per navigation the panel started). The local page is
    // loaded after the event has returned.
    bool OnNavigateError(std::string_view address, bool topFrame, long status) override;
    // Every new window is cancelled; web addresses open in the user's browser.
    bool OnNewWindow(std::string_view address) override;

    // Every navigation the panel started, in order, the local page included.
    const std::vector<std::string>& Navigations() const { return navigations_; }
    int32_t HeaderReads() const { return navigator_.HeaderReads(); }

private:
    void NavigateTo(const std::string& address);

    AdPageNavigator navigator_;   // used on the window's thread only
    std::function<void(std::function<void()>)> runOnWindowThread_;
    std::function<void(const std::string&)> openInUserBrowser_;
    IBrowserControl* browser_ = nullptr;
    std::vector<std::string> navigations_;
};

} // namespace zubri
