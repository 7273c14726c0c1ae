#include "unpacker/AdPageNavigator.h"

#include <algorithm>
#include <cctype>

namespace zubri {
namespace {

std::string WithoutTrailingSlash(std::string address)
{
    while (address.ends_with('/')) address.pop_back();
    return address;
}

std::string LowerScheme(std::string_view url)
{
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

} // namespace

AdPageNavigator::AdPageNavigator(std::string serverBase, std::string fallbackPage)
    : serverBase_(WithoutTrailingSlash(std::move(serverBase))), fallbackPage_(std::move(fallbackPage))
{
}

std::string AdPageNavigator::Started(std::string url)
{
    fallbackAllowed_ = true;
    return url;
}

std::string AdPageNavigator::StartPage()
{
    rule_.Reset();
    return Started(serverBase_ + kStartPagePath);
}

std::optional<std::string> AdPageNavigator::OnArchiveHeader(int32_t adPageId, int32_t userId)
{
    if (!rule_.OnArchiveHeader(adPageId, userId)) return std::nullopt;
    return Started(AdPageUrl(adPageId, userId));
}

std::optional<std::string> AdPageNavigator::OnLoadFailed()
{
    if (!fallbackAllowed_) return std::nullopt;
    fallbackAllowed_ = false;
    return fallbackPage_;
}

bool AdPageNavigator::OpensInUserBrowser(std::string_view url)
{
    const std::string scheme = LowerScheme(url);
    return (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 1;
}

std::string AdPageNavigator::AdPageUrl(int32_t adPageId, int32_t userId) const
{
    return serverBase_ + AdPagePath(adPageId, userId);
}

} // namespace zubri
