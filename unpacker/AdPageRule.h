// Which ad page the panel shows after each archive header the extraction engine reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zubri {

inline constexpr const char* kStartPagePath = "/gg/A.php";

// The path and query of the ad page for these IDs: "/gg/<adPageId>.php?yhid=<userId>", both signed.
std::string AdPagePath(int32_t adPageId, int32_t userId);

// Counts the headers read since the window opened and remembers the last ad page ID. A header
// navigates when it is the first one read or its ad page ID differs from the previous header's,
// except that the second header read never navigates (in a window's first job it is either the
// first archive's extraction read or, with several archives, the second archive's pre-pass read).
class AdPageRule {
public:
    // The start page is shown: counting begins again.
    void Reset() { headerReads_ = 0; }

    // One header that passed the signature check; the path to navigate to, or nullopt.
    std::optional<std::string> OnArchiveHeader(int32_t adPageId, int32_t userId);

    int32_t HeaderReads() const { return headerReads_; }

private:
    int32_t headerReads_ = 0;
    int32_t lastAdPageId_ = 0;
};

} // namespace zubri
