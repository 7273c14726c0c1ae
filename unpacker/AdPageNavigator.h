// What the ad page panel navigates to, decided from the browser's events: the start page, the ad
// page each archive header chooses, the local page gg.htm in place of a page that could not be loaded
// (once for each navigation the panel started, so a local page that cannot be shown either is not
// tried again and again). Where pages from the server must not be shown (the browser engine cannot
// confine them), only the local page. Plain C++, fed by whatever browser control a window hosts.
#pragma once

#include "unpacker/AdPageRule.h"

#include <optional>
#include <string>
#include <string_view>

namespace zubri {

class AdPageNavigator {
public:
    // serverBase: scheme and host (and port) of the product web server, trailing "/" or not;
    // fallbackPage: the address of the local page as the browser control takes it; remotePages:
    // whether pages from the server are shown at all (otherwise the local page stands for them all).
    AdPageNavigator(std::string serverBase, std::string fallbackPage, bool remotePages = true);

    // The window opens: counting of header reads begins again. The start page's address.
    std::string StartPage();
    // An archive header passed the signature check: the ad page to show, or nothing.
    std::optional<std::string> OnArchiveHeader(int32_t adPageId, int32_t userId);
    // The page of the top frame could not be loaded, or the server answered with an HTTP error:
    // the local page, once after each navigation the panel started; nothing after that.
    std::optional<std::string> OnLoadFailed();

    std::string AdPageUrl(int32_t adPageId, int32_t userId) const;
    const std::string& ServerBase() const { return serverBase_; }
    const std::string& FallbackPage() const { return fallbackPage_; }
    bool ShowsRemotePages() const { return remotePages_; }
    int32_t HeaderReads() const { return rule_.HeaderReads(); }

private:
    std::string Started(std::string url);

    std::string serverBase_;
    std::string fallbackPage_;
    AdPageRule rule_;
    bool remotePages_;
    bool fallbackAllowed_ = false;
};

} // namespace zubri
