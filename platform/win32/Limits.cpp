#include "platform/Limits.h"

namespace zubri::platform {

// Windows handles have no per-process limit of the kind POSIX descriptors have (the C runtime's own
// table is not used here), so the queues are sized by their other bounds alone.
size_t DescriptorsAvailable()
{
    return size_t{1} << 20;
}

} // namespace zubri::platform
