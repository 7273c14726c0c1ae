/*
 * Hands tasks from other threads to the window's thread through one first-in, first-out queue
 * under a mutex. Apply takes a ticket and sleeps until the count of finished tasks reaches it;
 * RunPending and Close raise that count and wake the sleepers.
 */
#include "unpacker/WindowQueue.h"

namespace zubri {

WindowQueue::WindowQueue(std::function<void()> wake) : wake_(std::move(wake)), windowThread_(std::this_thread::get_id())
{
}

void WindowQueue::Enqueue(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        tasks_.push_back(std::move(task));
        ++posted_;
    }
    // Called after the lock is released, so a wake that leads straight to RunPending or Enqueue
    // does not block on the mutex.
    wake_();
}

void WindowQueue::Post(std::function<void()> task)
{
    Enqueue(std::move(task));
}

void WindowQueue::Apply(std::function<void()> task)
{
    // Waiting here would deadlock, since this thread is the one that empties the queue; the task
    // runs directly, ahead of queued ones.
    if (std::this_thread::get_id() == windowThread_) {
        if (!IsClosed()) task();
        return;
    }
    uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        tasks_.push_back(std::move(task));
        // Drawn under the same lock as the push, so tickets follow queue order: with 5 posted
        // before, this task is done once finished_ reaches 6.
        ticket = ++posted_;
    }
    wake_();
    std::unique_lock lock(mutex_);
    ran_.wait(lock, [&] { return closed_ || finished_ >= ticket; });
}

// A task may run a modal loop (a message box) that wakes the queue again: the tasks after it wait
// until it has returned, so they run in order.
void WindowQueue::RunPending()
{
    if (running_) return;
    running_ = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{running_};
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        ran_.notify_all();
    }
}

void WindowQueue::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        finished_ += tasks_.size();
        tasks_.clear();
    }
    ran_.notify_all();
}

bool WindowQueue::IsClosed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace zubri
