// Carries work from other threads to a window's thread: posted tasks that nobody waits for (the ad
// page panel's navigations) and applied ones whose caller waits until they have run (the extraction
// engine's reports), except that closing the queue releases every waiting caller at once. The window
// closes it before it waits for the worker, so neither ever waits for the other. Plain C++: the
// window says how its thread is woken (a posted message).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zubri {

class WindowQueue {
public:
    // wake: asks the window's thread to call RunPending soon; called from any thread, never waits.
    // The queue is made on the window's thread.
    explicit WindowQueue(std::function<void()> wake);

    // Runs task on the window's thread in posting order, later (also when posted from that thread:
    // never inside the caller); returns at once.
    void Post(std::function<void()> task);
    // Runs task on the window's thread and returns once it has run (at once on the window's thread).
    // After Close nothing more is run and the call returns at once.
    void Apply(std::function<void()> task);
    // On the window's thread: runs what is waiting.
    void RunPending();
    // On the window's thread: drops what is waiting and releases every waiting caller.
    void Close();
    bool IsClosed() const;

private:
    void Enqueue(std::function<void()> task);

    std::function<void()> wake_;
    std::thread::id windowThread_;
    mutable std::mutex mutex_;
    std::condition_variable ran_;
    std::deque<std::function<void()>> tasks_;
    bool closed_ = false;
    bool running_ = false;    // RunPending is under way (window's thread only)
    uint64_t posted_ = 0;     // tasks posted so far
    uint64_t finished_ = 0;   // tasks run or dropped, in posting order
};

} // namespace zubri
