#include "unpacker/DecoderPool.h"

#include <algorithm>
#include <chrono>

namespace zubri {
namespace {

// How long a waiting walk goes without reporting progress at most.
constexpr std::chrono::milliseconds kReportInterval{50};

// The tasks queued ahead of the decoders. Deep enough that a decoder finds its next small entry
// waiting and the walk refills the queue in batches rather than one task end at a time; bounded in
// packed bytes so that the entries the walk names are never far ahead of those being decoded, and in
// number because each queued task keeps its folder open.
constexpr size_t kQueuedPerDecoder = 64;
constexpr size_t kMaxQueued = 256;
constexpr uint64_t kQueuedBytesPerDecoder = uint64_t{8} << 20;

} // namespace

PositionalReader::PositionalReader(platform::File& file, uint64_t offset, uint64_t size)
    : file_(file), offset_(offset), left_(size)
{
}

size_t PositionalReader::Read(void* buffer, size_t size)
{
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, left_));
    if (wanted == 0) return 0;
    const int64_t n = file_.ReadAt(buffer, wanted, offset_);
    if (n < 0) {
        error_ = platform::LastError().text;
        return 0;
    }
    offset_ += static_cast<uint64_t>(n);
    left_ -= static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
}

DecoderPool::DecoderPool(unsigned decoders)
    : maxQueued_(std::min<size_t>(kQueuedPerDecoder * std::max(decoders, 1u), kMaxQueued)),
      maxQueuedBytes_(kQueuedBytesPerDecoder * std::max(decoders, 1u))
{
    for (unsigned i = 0; i < std::max(decoders, 1u); ++i) decoders_.push_back(std::make_unique<EntryDecoder>());
    for (unsigned i = 0; i < std::max(decoders, 1u); ++i)
        threads_.emplace_back([this, i] { Run(i); }, platform::Thread::kPoolStackSize);
}

DecoderPool::~DecoderPool()
{
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        queuedBytes_ = 0;
        stopping_ = true;
    }
    work_.notify_all();
    for (platform::Thread& thread : threads_) thread.Join();
}

bool DecoderPool::QueueFull() const
{
    return queue_.size() >= maxQueued_ || queuedBytes_ >= maxQueuedBytes_;
}

bool DecoderPool::QueueAtLowWater() const
{
    return queue_.size() <= maxQueued_ / 2 && queuedBytes_ <= maxQueuedBytes_ / 2;
}

DecoderPool::Queued DecoderPool::TakeLongest()
{
    auto longest = queue_.begin();
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (it->size.unpacked > longest->size.unpacked) longest = it;
    Queued taken = std::move(*longest);
    queue_.erase(longest);
    queuedBytes_ -= taken.size.packed;
    return taken;
}

DecoderPool::Queued DecoderPool::TakeFirst()
{
    Queued taken = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= taken.size.packed;
    return taken;
}

void DecoderPool::Run(unsigned index)
{
    EntryDecoder& decoder = *decoders_[index];
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;
        // The first decoder keeps to the archive's order, the others take the long entries.
        Queued next = index == 0 ? TakeFirst() : TakeLongest();
        ++running_;
        if (waitingForRoom_ && QueueAtLowWater()) changed_.notify_all();
        lock.unlock();
        next.task(decoder);
        next.task = nullptr;
        lock.lock();
        --running_;
        ++ended_;
        if (waitingForEnds_ > 0) changed_.notify_all();
    }
}

bool DecoderPool::ProcessorFree()
{
    std::lock_guard lock(mutex_);
    // running_ counts the caller's own task. Free enough: every task queued finds a decoder at once
    // (a decoder not yet waiting for work counts as one), and once those end, their processors are
    // free for the rest of the caller's entry, which is long where this is asked.
    return running_ + queue_.size() <= threads_.size();
}

void DecoderPool::WaitForEnd(std::unique_lock<std::mutex>& lock, uint64_t endedBefore)
{
    changed_.wait_for(lock, kReportInterval, [&] { return ended_ != endedBefore; });
}

void DecoderPool::Submit(Task task, TaskSize size, const std::function<void()>& whileWaiting)
{
    std::unique_lock lock(mutex_);
    if (QueueFull()) {
        // Only this caller adds to the queue, so once at its low-water mark it stays there.
        waitingForRoom_ = true;
        while (!QueueAtLowWater()) {
            changed_.wait_for(lock, kReportInterval, [this] { return QueueAtLowWater(); });
            lock.unlock();
            if (whileWaiting) whileWaiting();
            lock.lock();
        }
        waitingForRoom_ = false;
    }
    queue_.push_back({std::move(task), size});
    queuedBytes_ += size.packed;
    const bool someoneIdle = idle_ > 0;
    lock.unlock();
    if (someoneIdle) work_.notify_one();
}

void DecoderPool::WaitUntil(const std::function<bool()>& condition, const std::function<void()>& whileWaiting)
{
    std::unique_lock lock(mutex_);
    ++waitingForEnds_;
    for (;;) {
        const uint64_t endedBefore = ended_;
        lock.unlock();
        if (condition()) break;
        if (whileWaiting) whileWaiting();
        lock.lock();
        WaitForEnd(lock, endedBefore);
    }
    lock.lock();
    --waitingForEnds_;
}

void DecoderPool::WaitIdleAndRelease(const std::function<void()>& whileWaiting)
{
    WaitIdle(whileWaiting);
    // Idle, and only the caller queues tasks: no decoder is in use until the next Submit.
    std::lock_guard lock(mutex_);
    for (const auto& decoder : decoders_) decoder->ReleaseMemory();
}

void DecoderPool::WaitIdle(const std::function<void()>& whileWaiting)
{
    WaitUntil(
        [this] {
            std::lock_guard lock(mutex_);
            return queue_.empty() && running_ == 0;
        },
        whileWaiting);
}

} // namespace zubri
