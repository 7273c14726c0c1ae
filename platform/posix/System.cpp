// Processors, limits, memory and the terminal on POSIX systems.
#include "platform/Platform.h"

#include <climits>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zubri::platform {

size_t MaxNameBytes()
{
    return NAME_MAX;
}

unsigned ProcessorCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

std::optional<uint64_t> OpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<uint64_t>(limit.rlim_cur);
}

void* AllocatePages(size_t size)
{
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void FreePages(void* pages, size_t size)
{
    if (pages != nullptr) ::munmap(pages, size);
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<int> StandardErrorColumns()
{
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
    return static_cast<int>(ws.ws_col);
}

bool RunsAsAdministrator()
{
    return ::geteuid() == 0;
}

} // namespace zubri::platform
