// A thread of an engine's pool with a stack of the size it needs rather than the system's default.
// The default (8 MiB on Linux) is counted in full against a data-size limit (`ulimit -d`), and the C
// library keeps the stacks of ended threads for later ones: under such a limit, or one on the address
// space, the memory an encoder retried alone needs would be held by the stacks of the pool's ended
// threads. These threads' stacks are given back when they are joined.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace zubri::platform {

// Threads made from now on with the default stack size (std::thread's, the encoder's match-finder
// threads) get at most kDefaultStackSize, for the same reason. Process-wide; called by the packing
// engine before its first threads, once.
void LimitDefaultThreadStacks();

// Threads made from now on share the first thread's heap of the C library. Its default gives each new
// thread that allocates a heap of its own (up to eight per processor), and each of those reserves
// 64 MiB of address space that stays when the thread ends: under an address-space limit (`ulimit -v`)
// even one such heap took what an encoder retried alone needs, so that -j 2 left out files that -j 1
// packs. Process-wide; called by the packing engine before its first threads, once.
void LimitHeapArenas();

class Thread {
public:
    // Enough for the encoders and decoders, whose large buffers are all on the heap.
    static constexpr size_t kPoolStackSize = size_t{1} << 20;
    // For threads whose code is not ours to size; plenty for widgets' threads as well.
    static constexpr size_t kDefaultStackSize = size_t{2} << 20;

    Thread() noexcept;
    // Starts body on a new thread with the stack size given; throws std::system_error as std::thread
    // does when no thread can be made.
    Thread(std::function<void()> body, size_t stackSize);
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Waits for the thread if it was not joined.
    ~Thread();

    bool Joinable() const { return handle_ != nullptr; }
    void Join();

    struct Handle;   // the system's thread and the body it runs

private:
    std::unique_ptr<Handle> handle_;
};

} // namespace zubri::platform
