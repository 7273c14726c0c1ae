// How many threads this process has now, on every system: for tests that no helper thread outlives
// its job.
#pragma once

#include <cstddef>

namespace zubri::testing {

size_t ThreadCount();

} // namespace zubri::testing
