// Linux: one entry per thread in /proc/self/task (Windows: tests/win32/ThreadCount.cpp).
#include "tests/support/ThreadCount.h"

#include <filesystem>

namespace zubri::testing {

size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

} // namespace zubri::testing
