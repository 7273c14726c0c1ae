#include "unpacker/DecoderPool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace zubri {
namespace {

// How long a waiting walk goes without reporting progress at most.
constexpr std::chrono::milliseconds kReportInterval{50};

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
        error_ = platform::ErrorText(errno);
        return 0;
    }
    offset_ += static_cast<uint64_t>(n);
    left_ -= static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
}

CDecoderPool::CDecoderPool(unsigned decoders)
{
    for (unsigned i = 0; i < std::max(decoders, 1u); ++i) threads_.emplace_back(&CDecoderPool::Run, this);
}

CDecoderPool::~CDecoderPool()
{
    {
        std::lock_guard lock(mutex_);
        busy_ -= queue_.size();
        queue_.clear();
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void CDecoderPool::Run()
{
    CDecoder1 decoder;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task(decoder);
        task = nullptr;
        lock.lock();
        --busy_;
        ++ended_;
        changed_.notify_all();
    }
}

void CDecoderPool::WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t endedBefore)
{
    changed_.wait_for(lock, kReportInterval, [&] { return ended_ != endedBefore; });
}

void CDecoderPool::Submit(Task task, const std::function<void()>& whileWaiting)
{
    const size_t limit = 2 * threads_.size();
    std::unique_lock lock(mutex_);
    while (busy_ >= limit) {
        WaitForChange(lock, ended_);
        lock.unlock();
        if (whileWaiting) whileWaiting();
        lock.lock();
    }
    queue_.push_back(std::move(task));
    ++busy_;
    lock.unlock();
    work_.notify_one();
}

void CDecoderPool::WaitUntil(const std::function<bool()>& condition, const std::function<void()>& whileWaiting)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        const uint64_t endedBefore = ended_;
        lock.unlock();
        if (condition()) return;
        if (whileWaiting) whileWaiting();
        lock.lock();
        WaitForChange(lock, endedBefore);
    }
}

void CDecoderPool::WaitIdle(const std::function<void()>& whileWaiting)
{
    WaitUntil(
        [this] {
            std::lock_guard lock(mutex_);
            return busy_ == 0;
        },
        whileWaiting);
}

} // namespace zubri
