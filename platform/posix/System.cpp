// Processors, limits, memory and the terminal on POSIX systems.
#include "platform/Platform.h"
#include "platform/Processes.h"

#include <climits>
#include <cstdint>
#include <fstream>
#include <signal.h>
#include <string>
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

// The encoder's tables are read at random all over (a binary tree of 8 bytes a position, hash tables,
// the window), so with 4 KiB pages nearly every read of a tree walk also misses the address
// translation cache. Blocks of a few MiB or more are therefore placed on 2 MiB boundaries and the
// kernel is asked to back them with huge pages (where transparent huge pages are enabled "always" or
// "madvise"); the memory and its contents are the same either way.
namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kHugePagesFrom = 2 * kHugePageBytes;

void* MapAnonymous(size_t size)
{
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

} // namespace

void* AllocatePages(size_t size)
{
    if (size < kHugePagesFrom) return MapAnonymous(size);
    // Map a huge page more than asked for and give back what lies outside the aligned block, so that
    // FreePages unmaps exactly the block. Where the larger mapping is refused (a limit on the address
    // space or data size), the block is mapped as asked, unaligned.
    const size_t pageSize = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t length = (size + pageSize - 1) / pageSize * pageSize;
    void* mapped = MapAnonymous(length + kHugePageBytes);
    if (mapped == nullptr) return MapAnonymous(size);
    auto* const base = static_cast<char*>(mapped);
    const uintptr_t address = reinterpret_cast<uintptr_t>(base);
    char* const block = base + ((kHugePageBytes - address % kHugePageBytes) % kHugePageBytes);
    if (block != base) ::munmap(base, static_cast<size_t>(block - base));
    char* const end = block + length;
    if (end != base + length + kHugePageBytes) ::munmap(end, static_cast<size_t>(base + length + kHugePageBytes - end));
    ::madvise(block, length, MADV_HUGEPAGE);   // only advice: refused, the block is still good
    return block;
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

std::optional<uint64_t> ResidentBytesOf(int64_t processId)
{
    if (processId <= 0) return std::nullopt;
    // statm: the sizes in pages, the whole address space first and then what is resident.
    std::ifstream statm("/proc/" + std::to_string(processId) + "/statm");
    uint64_t allPages = 0, residentPages = 0;
    if (!(statm >> allPages >> residentPages)) return std::nullopt;
    return residentPages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool EndProcess(int64_t processId)
{
    return processId > 0 && ::kill(static_cast<pid_t>(processId), SIGKILL) == 0;
}

} // namespace zubri::platform
