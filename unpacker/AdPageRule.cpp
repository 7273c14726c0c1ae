#include "unpacker/AdPageRule.h"

#include <limits>

namespace zubri {

std::string AdPagePath(int32_t adPageId, int32_t userId)
{
    return "/gg/" + std::to_string(adPageId) + ".php?yhid=" + std::to_string(userId);
}

std::optional<std::string> AdPageRule::OnArchiveHeader(int32_t adPageId, int32_t userId)
{
    const int32_t previous = lastAdPageId_;
    lastAdPageId_ = adPageId;
    const bool changed = headerReads_ == 0 || adPageId != previous;
    // The count only grows; it stops at the largest value so that it never comes back to 0 or 2.
    if (headerReads_ < std::numeric_limits<int32_t>::max()) ++headerReads_;
    if (headerReads_ == 2 || !changed) return std::nullopt;
    return AdPagePath(adPageId, userId);
}

} // namespace zubri
