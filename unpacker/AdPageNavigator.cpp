/*
 * Turns panel events into the next address to load, or nothing when the view should stay where it
 * is. Each server address handed out passes through Started, which allows one fallback, and
 * OnLoadFailed spends it.
 */
#include "unpacker/AdPageNavigator.h"

namespace zubri {
namespace {

std::string WithoutTrailingSlash(std::string address)
{
    while (address.ends_with('/')) address.pop_back();
    return address;
}

} // namespace

AdPageNavigator::AdPageNavigator(std::string serverBase, std::string fallbackPage, bool remotePages)
    : serverBase_(WithoutTrailingSlash(std::move(serverBase))), fallbackPage_(std::move(fallbackPage)),
      remotePages_(remotePages)
{
}

std::string AdPageNavigator::Started(std::string url)
{
    fallbackAllowed_ = true;
    return url;
}

std::string AdPageNavigator::StartPage()
{
    // Reset in both modes, so HeaderReads starts from 0 even when only the local page is shown.
    rule_.Reset();
    if (!remotePages_) {
        fallbackAllowed_ = false;
        return fallbackPage_;
    }
    return Started(serverBase_ + kStartPagePath);
}

std::optional<std::string> AdPageNavigator::OnArchiveHeader(int32_t adPageId, int32_t userId)
{
    // The rule is asked first so that headers are counted even when remote pages are off.
    if (!rule_.OnArchiveHeader(adPageId, userId) || !remotePages_) return std::nullopt;
    return Started(AdPageUrl(adPageId, userId));
}

std::optional<std::string> AdPageNavigator::OnLoadFailed()
{
    if (!fallbackAllowed_) return std::nullopt;
    fallbackAllowed_ = false;
    return fallbackPage_;
}

std::string AdPageNavigator::AdPageUrl(int32_t adPageId, int32_t userId) const
{
    return serverBase_ + AdPagePath(adPageId, userId);
}

} // namespace zubri
