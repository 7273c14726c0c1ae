/*
 * Decides whether an address loads in the view, is refused, goes to the user's browser or gives
 * way to the local page. Addresses are compared in a normal form: web addresses by origin, all
 * others by a local file key, and the constructor stores both forms for the page's own places.
 * Clicks queue up in OnUserClick and are spent by TakeClick, which navigations and new windows
 * share, so one click opens at most one address whichever route the page takes.
 */
#include "unpacker/AdPageGuard.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zubri {
namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The scheme in lower case, or "" when the address has none.
std::string SchemeOf(std::string_view address)
{
    // A drive path has a scheme by this test: "C:\ads" gives "c". That is neither "file" nor a web
    // scheme, so LocalFileKey still treats it as a plain path.
    const size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = address.substr(0, colon);
    const bool wellFormed = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                            std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                                return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                            });
    return wellFormed ? Lower(scheme) : std::string();
}

// What a frame inside the page may load: what any web page embeds, and nothing that would hand an
// address to another program.
bool FrameMayLoad(std::string_view scheme)
{
    // The match is exact, so callers pass the lower-case result of SchemeOf. An address without a
    // scheme gives "", which is not listed and is refused.
    static constexpr std::array<std::string_view, 6> kFrameSchemes{"http", "https", "about", "data", "blob",
                                                                    "javascript"};
    return std::find(kFrameSchemes.begin(), kFrameSchemes.end(), scheme) != kFrameSchemes.end();
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A local file's address in one form, whether given as a file URL or a plain path: "/" between
// components, percent escapes decoded, a Windows drive path in lower case (its file system ignores
// case).
std::string LocalFileKey(std::string_view address)
{
    std::string path;
    if (SchemeOf(address) == "file") {
        address.remove_prefix(5);
        if (address.starts_with("//")) address.remove_prefix(2);
        for (size_t i = 0; i < address.size(); ++i) {
            // A "%" without two hex digits after it is kept as it stands. Otherwise "%20" becomes
            // 2 * 16 + 0 = 32, a space.
            if (address[i] == '%' && i + 2 < address.size() && HexValue(address[i + 1]) >= 0 &&
                HexValue(address[i + 2]) >= 0) {
                path += static_cast<char>(HexValue(address[i + 1]) * 16 + HexValue(address[i + 2]));
                i += 2;
            } else {
                path += address[i];
            }
        }
    } else {
        path = address;
    }
    // This runs after decoding, so an escaped backslash also becomes "/".
    std::replace(path.begin(), path.end(), '\\', '/');
    // A file URL leaves a slash before the drive: "/C:/My Ads" becomes "C:/My Ads", then "c:/my
    // ads", the same key as the plain path "C:\My Ads".
    const bool slashBeforeDrive = path.size() > 2 && path[0] == '/' && path[2] == ':';
    if (slashBeforeDrive) path.erase(0, 1);
    const bool drivePath = path.size() > 1 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    return drivePath ? Lower(path) : path;
}

} // namespace

std::string WebOrigin(std::string_view address)
{
    const std::string scheme = SchemeOf(address);
    if (scheme != "http" && scheme != "https") return {};
    std::string_view rest = address.substr(scheme.size() + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    // Browsers end the authority at a backslash too.
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    // What stands before the last "@" is user information, not the host: "a@b:81" is host b, port
    // 81. Without this step a page could name the product server there and pass for it.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    // A colon inside brackets belongs to an IPv6 host: "[::1]" has no port, while "[::1]:81" has
    // port 81.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return {};
    // Filling in the default makes an address that spells out port 80 equal to an http address
    // that leaves it out.
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + Lower(host) + ":" + std::string(port);
}

AdPageGuard::AdPageGuard(std::string_view serverBase, std::string localPage)
    : serverOrigin_(WebOrigin(serverBase)), localPage_(LocalFileKey(localPage))
{
}

void AdPageGuard::OnUserClick(Clock::time_point now)
{
    // A few are plenty: a page acts on a click within moments.
    constexpr size_t kMostUnusedClicks = 8;
    // The ninth unused click pushes out the oldest, the one that would expire first.
    if (unusedClicks_.size() == kMostUnusedClicks) unusedClicks_.pop_front();
    unusedClicks_.push_back(now);
}

// Clicks are queued in time order, so once the front one is fresh the rest are too. A click
// exactly kClickLifetime old still counts. The oldest fresh click is spent, leaving later ones for
// later requests.
bool AdPageGuard::TakeClick(Clock::time_point now)
{
    while (!unusedClicks_.empty() && now - unusedClicks_.front() > kClickLifetime) unusedClicks_.pop_front();
    if (unusedClicks_.empty()) return false;
    unusedClicks_.pop_front();
    return true;
}

bool AdPageGuard::IsWebAddress(std::string_view address)
{
    const std::string scheme = SchemeOf(address);
    return (scheme == "http" || scheme == "https") && address.size() > scheme.size() + 1;
}

bool AdPageGuard::IsOwnPage(std::string_view address) const
{
    // WebOrigin gives "" for an address without a host, so an empty server origin must be ruled
    // out first or the two would match.
    if (IsWebAddress(address)) return !serverOrigin_.empty() && WebOrigin(address) == serverOrigin_;
    return LocalFileKey(address) == localPage_;
}

PageAction AdPageGuard::OnNavigation(const PageNavigation& navigation, Clock::time_point now)
{
    const std::string scheme = SchemeOf(navigation.address);
    // Frames are settled by scheme alone and never spend a click.
    if (!navigation.topFrame) return FrameMayLoad(scheme) ? PageAction::Load : PageAction::Refuse;
    // A script address runs in the page it is in; it goes nowhere.
    if (scheme == "javascript" || IsOwnPage(navigation.address)) return PageAction::Load;
    if (!IsWebAddress(navigation.address)) return PageAction::Refuse;
    // A redirect is settled before TakeClick: the server chose this address, not the user, so it
    // neither uses up a click nor reaches the user's browser.
    if (navigation.redirect) return PageAction::ShowLocalPage;
    return TakeClick(now) ? PageAction::OpenInUserBrowser : PageAction::Refuse;
}

PageAction AdPageGuard::OnNewWindow(std::string_view address, bool userInitiated, Clock::time_point now)
{
    // A refusal here leaves the queued click for a later request.
    if (!IsWebAddress(address) || !userInitiated) return PageAction::Refuse;
    return TakeClick(now) ? PageAction::OpenInUserBrowser : PageAction::Refuse;
}

PageAction AdPageGuard::OnShown(std::string_view address) const
{
    if (address.empty() || address == "about:blank") return PageAction::Load;   // nothing loaded yet
    // The page is already showing, so the only answers are to keep it or replace it, and no click
    // is looked at.
    return IsOwnPage(address) || SchemeOf(address) == "javascript" ? PageAction::Load : PageAction::ShowLocalPage;
}

} // namespace zubri
