#include "platform/Limits.h"

#if defined(__unix__)
#include <dirent.h>
#include <sys/resource.h>
#endif

namespace zubri::platform {
namespace {

constexpr size_t kNoLimit = size_t{1} << 20;

#if defined(__unix__)

// The descriptors open now, counted in /proc/self/fd; an estimate where that cannot be listed.
size_t DescriptorsOpen()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return 16;
    size_t count = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(folder);
    return count > 0 ? count - 1 : 0;   // less the listing's own
}

#endif

} // namespace

size_t DescriptorsAvailable()
{
#if !defined(__unix__)
    return kNoLimit;   // no such limit to respect
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kNoLimit)
        return kNoLimit;
    const size_t open = DescriptorsOpen();
    const auto allowed = static_cast<size_t>(limit.rlim_cur);
    return allowed > open ? allowed - open : 0;
#endif
}

} // namespace zubri::platform
