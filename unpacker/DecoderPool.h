// Decoding several file entries of an archive at once: a pool of threads, each with a decoder of its
// own that it keeps from entry to entry, and a reader that takes an entry's packed data from its own
// offset in the archive file, so that the walk and every decoder read independently.
#pragma once

#include "platform/Platform.h"
#include "unpacker/Decoder1.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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

class CDecoderPool {
public:
    using Task = std::function<void(CDecoder1&)>;

    // Starts `decoders` threads (at least one).
    explicit CDecoderPool(unsigned decoders);
    // Drops the tasks not yet started and waits for the running ones.
    ~CDecoderPool();
    CDecoderPool(const CDecoderPool&) = delete;
    CDecoderPool& operator=(const CDecoderPool&) = delete;

    // Queues the task once fewer than two per decoder are queued or running; meanwhile calls
    // whileWaiting every few tens of milliseconds and whenever a task ends.
    void Submit(Task task, const std::function<void()>& whileWaiting);
    // Returns once condition() holds; it is checked whenever a task ends, and whileWaiting is called
    // between the checks as in Submit.
    void WaitUntil(const std::function<bool()>& condition, const std::function<void()>& whileWaiting);
    // Returns once every task has ended.
    void WaitIdle(const std::function<void()>& whileWaiting);

    unsigned Decoders() const { return static_cast<unsigned>(threads_.size()); }

private:
    void Run();
    // Waits until a task ends or a little time has passed.
    void WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t endedBefore);

    std::mutex mutex_;
    std::condition_variable work_;      // a task was queued, or the pool is stopping
    std::condition_variable changed_;   // a task ended
    std::deque<Task> queue_;
    size_t busy_ = 0;                   // tasks queued or running
    uint64_t ended_ = 0;                // tasks ended so far
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zubri
