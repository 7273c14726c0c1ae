#include "platform/InterruptCleanup.h"
#include "platform/posix/TemporaryList.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zubri::platform {
namespace {

// A signal handler may touch only lock-free atomics and storage that exists before it runs, so the
// list is a fixed table of short names (temporary names are some 30 bytes).
enum SlotState : int { kFree, kFilling, kListed };

struct Slot {
    std::atomic<int> state{kFree};
    int folderFd = -1;
    std::atomic<int> fileFd{-1};   // -1: whatever stands under the name (it is not made yet, or ours)
    char name[64] = {};
};

std::array<Slot, 64> g_slots;

// Whether the name in the slot is to be removed: it is not known to be another file than ours.
bool NamesOurFile(const Slot& slot)
{
    const int fileFd = slot.fileFd.load();
    if (fileFd < 0) return true;
    struct stat named {};
    struct stat ours {};
    if (::fstatat(slot.folderFd, slot.name, &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fileFd, &ours) != 0)
        return false;
    return named.st_dev == ours.st_dev && named.st_ino == ours.st_ino;
}

void RemoveListedAndEnd(int signal)
{
    for (Slot& slot : g_slots)
        if (slot.state.load() == kListed && NamesOurFile(slot)) ::unlinkat(slot.folderFd, slot.name, 0);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void RemoveTemporariesOnInterrupt()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveListedAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

int RememberTemporary(int folderFd, const std::string& name, int fileFd)
{
    if (name.size() >= sizeof Slot::name) return -1;
    for (size_t i = 0; i < g_slots.size(); ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        g_slots[i].folderFd = folderFd;
        g_slots[i].fileFd = fileFd;
        std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
        g_slots[i].state = kListed;
        return static_cast<int>(i);
    }
    return -1;
}

void IdentifyTemporary(int token, int fileFd)
{
    if (token >= 0 && static_cast<size_t>(token) < g_slots.size()) g_slots[static_cast<size_t>(token)].fileFd = fileFd;
}

void ForgetTemporary(int token)
{
    if (token >= 0 && static_cast<size_t>(token) < g_slots.size()) g_slots[static_cast<size_t>(token)].state = kFree;
}

} // namespace zubri::platform
