// What a page in the ad page panel may do. The page comes over plain http from an address that two
// numbers in an archive header choose, and anyone can write those: whoever serves the page, or sits
// on the connection, writes it. So it may show itself in the view and nothing more. Only a web
// address the user clicked leaves the view, into the user's own browser, once per click; the view's
// own page stays on the product server or the local page; any other address scheme goes nowhere.
// Plain C++: both window families ask it and do what it answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace zubri {

enum class PageAction {
    Load,                // the view goes on with it
    Refuse,              // the view does not go there, and nothing else happens
    OpenInUserBrowser,   // not in the view: the address goes to the user's web browser
    ShowLocalPage,       // not in the view: the local page is shown instead
};

struct PageNavigation {
    std::string_view address;
    bool topFrame = true;    // the view's own page, not a frame inside it
    bool redirect = false;   // a server answered the request for another address with this one
};

class AdPageGuard {
public:
    using Clock = std::chrono::steady_clock;
    // How long after a click the page may still act on it, as browsers let a page use a click.
    static constexpr std::chrono::seconds kClickLifetime{5};

    // serverBase: scheme, host and port of the product web server; localPage: the local page's
    // address as the view is given it (a file URL or a plain path).
    AdPageGuard(std::string_view serverBase, std::string localPage);

    // The user clicked in the view, or pressed Enter or Space there: the page may now send one more
    // web address to the user's browser (clicks come before the page has acted on the ones before).
    void OnUserClick(Clock::time_point now = Clock::now());

    // The view is about to load an address, in its own page or in a frame of it. A frame may show any
    // web address; the view's own page stays on the product server or the local page: another site
    // the user clicked opens in the user's browser, another site a server redirects to brings the
    // local page, and other addresses are refused.
    PageAction OnNavigation(const PageNavigation& navigation, Clock::time_point now = Clock::now());

    // A page asks for a new window. None opens; a web address goes to the user's browser when the
    // browser engine says a user's gesture asked for it and that click has not been used yet.
    PageAction OnNewWindow(std::string_view address, bool userInitiated, Clock::time_point now = Clock::now());

    // The view's own page now shows this address (after every redirect): Load when it may stay,
    // ShowLocalPage when it has left the product server and the local page.
    PageAction OnShown(std::string_view address) const;

    bool IsOwnPage(std::string_view address) const;   // on the product server, or the local page
    static bool IsWebAddress(std::string_view address);   // http or https, with something after it

private:
    bool TakeClick(Clock::time_point now);

    std::string serverOrigin_;
    std::string localPage_;
    std::deque<Clock::time_point> unusedClicks_;   // oldest first
};

// The memory a page's renderer may hold before the panel ends it and shows the local page: ample for
// an ad page, far from what a page made to exhaust the machine takes.
inline constexpr uint64_t kPageMemoryBound = uint64_t{512} << 20;
// How long the panel waits for the server to answer a page before it shows the local page.
inline constexpr int kPageAnswerWaitMs = 8000;

// The origin of a web address, "scheme://host:port" in lower case with the scheme's default port
// filled in; empty when the address is not http or https.
std::string WebOrigin(std::string_view address);

} // namespace zubri
