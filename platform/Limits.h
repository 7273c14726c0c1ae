// What the operating system allows this process: how many more files and folders it may hold open.
// The engines size their queues by it, so that a low limit makes them wait instead of failing.
#pragma once

#include <cstddef>

namespace zubri::platform {

// The open-file limit less the descriptors open now; a large number when there is no limit.
size_t DescriptorsAvailable();

} // namespace zubri::platform
