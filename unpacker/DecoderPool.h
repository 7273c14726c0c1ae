// Decoding several file entries of an archive at once: a pool of threads, each with a decoder of its
// own that it keeps from entry to entry, and a reader that takes an entry's packed data from its own
// offset in the archive file, so that the walk and every decoder read independently.
#pragma once

#include "platform/Platform.h"
#include "platform/Thread.h"
#include "unpacker/EntryDecoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zubri {

// Reads at most `size` bytes of the file from `offset` on with positional reads: the file's own
// position, which the walk moves, is never touched.
class PositionalReader final : public IPackedInput {
public:
    PositionalReader(platform::File& file, uint64_t offset, uint64_t size);
    size_t Read(void* buffer, size_t size) override;
    const std::string& Error() const override { return error_; }

private:
    platform::File& file_;
    uint64_t offset_;
    uint64_t left_;
    std::string error_;
};

class DecoderPool {
public:
    using Task = std::function<void(EntryDecoder&)>;

    // Starts `decoders` threads (at least one).
    explicit DecoderPool(unsigned decoders);
    // Drops the tasks not yet started and waits for the running ones.
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    struct TaskSize {
        uint64_t packed = 0;      // the bytes it reads from the archive
        uint64_t unpacked = 0;    // the bytes it decodes, a measure of how long it runs
    };

    // Queues the task. When the tasks not yet started reach their bound (in number or in packed
    // bytes), first waits until the decoders have taken half of them, calling whileWaiting every few
    // tens of milliseconds meanwhile: so the caller sleeps through many task ends at a time instead
    // of being woken for each. The first decoder takes the tasks in the order given, so that the
    // entries at the front of an archive are finished (and their files named) from the start; every
    // other decoder takes the queued task that decodes the most bytes, so that a long one is started
    // early and not left to run alone at the end.
    void Submit(Task task, TaskSize size, const std::function<void()>& whileWaiting);
    // Returns once condition() holds; it is checked whenever a task ends, and whileWaiting is called
    // between the checks as in Submit.
    void WaitUntil(const std::function<bool()>& condition, const std::function<void()>& whileWaiting);
    // Returns once every task has ended.
    void WaitIdle(const std::function<void()>& whileWaiting);
    // WaitIdle, then frees every decoder's dictionary and buffers: for an entry to be decoded alone.
    void WaitIdleAndRelease(const std::function<void()>& whileWaiting);

    unsigned Decoders() const { return static_cast<unsigned>(threads_.size()); }
    // Whether a decoder is left over once every queued task has one: its processor is free for the
    // reading and writing of the entry the calling decoder is about to decode (a lone large entry).
    bool ProcessorFree();

private:
    struct Queued {
        Task task;
        TaskSize size;
    };

    void Run(unsigned index);
    // Takes the queued task that decodes the most bytes, the earliest of equals.
    Queued TakeLongest();
    // Takes the earliest queued task.
    Queued TakeFirst();
    bool QueueFull() const;
    bool QueueAtLowWater() const;
    // Waits until a task ends or a little time has passed.
    void WaitForEnd(std::unique_lock<std::mutex>& lock, uint64_t endedBefore);

    const size_t maxQueued_;
    const uint64_t maxQueuedBytes_;
    std::mutex mutex_;
    std::condition_variable work_;      // a task was queued, or the pool is stopping
    std::condition_variable changed_;   // a task ended, or the queue fell to its low-water mark
    std::deque<Queued> queue_;          // tasks not yet started, in the order given
    uint64_t queuedBytes_ = 0;          // their packed bytes
    size_t running_ = 0;
    size_t idle_ = 0;                   // decoders waiting for a task
    uint64_t ended_ = 0;                // tasks ended so far
    unsigned waitingForEnds_ = 0;       // callers of WaitUntil, woken on every task end
    bool waitingForRoom_ = false;       // Submit waits for the queue to fall to its low-water mark
    bool stopping_ = false;
    std::vector<std::unique_ptr<EntryDecoder>> decoders_;   // one per thread, by index
    std::vector<platform::Thread> threads_;
};

} // namespace zubri
