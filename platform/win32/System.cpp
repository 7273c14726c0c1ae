// Processors, limits, memory and the console on Windows.
#include "platform/Processes.h"
#include "platform/win32/Native.h"

#include <psapi.h>

namespace zubri::platform {

size_t MaxNameBytes()
{
    // 255 UTF-16 units. Counted in UTF-8 bytes as on Linux's file systems, so a name is refused alike on
    // both (a Chinese name of more than 85 characters, which Windows itself could take, included).
    return 255;
}

unsigned ProcessorCount()
{
    const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? count : 1u;
}

std::optional<uint64_t> OpenFileLimit()
{
    // Handles are limited only by memory.
    return std::nullopt;
}

void* AllocatePages(size_t size)
{
    return ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void FreePages(void* pages, size_t)
{
    if (pages != nullptr) ::VirtualFree(pages, 0, MEM_RELEASE);
}

namespace {

// The console standard error writes to, or nullptr when it goes to a file or a pipe.
HANDLE StandardErrorConsole()
{
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return nullptr;
    return handle;
}

} // namespace

bool StandardErrorIsTerminal()
{
    // The progress bar's "erase to the end of the line" needs the console's virtual-terminal mode
    // (Windows 10 and later); an older console shows no bar rather than escape sequences.
    const HANDLE console = StandardErrorConsole();
    DWORD mode = 0;
    if (console == nullptr || !::GetConsoleMode(console, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::optional<int> StandardErrorColumns()
{
    const HANDLE console = StandardErrorConsole();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == nullptr || !::GetConsoleScreenBufferInfo(console, &info)) return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

bool RunsAsAdministrator()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

std::optional<uint64_t> ResidentBytesOf(int64_t processId)
{
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    if (process == nullptr) return std::nullopt;
    PROCESS_MEMORY_COUNTERS counters{};
    const bool read = ::GetProcessMemoryInfo(process, &counters, sizeof counters) != 0;
    ::CloseHandle(process);
    if (!read) return std::nullopt;
    return static_cast<uint64_t>(counters.WorkingSetSize);
}

bool EndProcess(int64_t processId)
{
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processId));
    if (process == nullptr) return false;
    const bool ended = ::TerminateProcess(process, 1) != 0;
    ::CloseHandle(process);
    return ended;
}

} // namespace zubri::platform
