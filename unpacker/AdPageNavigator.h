// What the ad page panel navigates to, decided from the browser's events: the start page, the ad
// page each archive header chooses, the local page gg.htm in place of a page that could not be loaded
// (once for each navigation the panel started, so a local page that cannot be shown either is not
// tried again and again), and which new windows go to the user's own browser. Plain C++, fed by
// whatever browser control a window hosts.
#pragma once

#include "unpacker/AdPageRule.h"

#include <optional>
#include <string>
#include <string_view>

namespace zubri {

class AdPageNavigator {
public:
    // serverBase: scheme and host (and port) of the product web server, trailing "/" or not;
    // fallbackPage: the address of the local page as the browser control takes it.
    AdPageNavigator(std::string serverBase, std::string fallbackPage);

    // The window opens: counting of header reads begins again. The start page's address.
    std::string StartPage();
    // An archive header passed the signature check: the ad page to show, or nothing.
    std::optional<std::string> OnArchiveHeader(int32_t adPageId, int32_t userId);
    // The page of the top frame could not be loaded, or the server answered with an HTTP error:
    // the local page, once after each navigation the panel started; nothing after that.
    std::optional<std::string> OnLoadFailed();

    // A page opens a new window: it opens in the user's web browser when it is a web address, and
    // not at all otherwise (a page must not make the desktop open local files or other programs).
    static bool OpensInUserBrowser(std::string_view url);

    std::string AdPageUrl(int32_t adPageId, int32_t userId) const;
    const std::string& FallbackPage() const { return fallbackPage_; }
    int32_t HeaderReads() const { return rule_.HeaderReads(); }

private:
    std::string Started(std::string url);

    std::string serverBase_;
    std::string fallbackPage_;
    AdPageRule rule_;
    bool fallbackAllowed_ = false;
};

} // namespace zubri
