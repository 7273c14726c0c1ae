// What runs a job, apart from the job record its front end fills: one worker thread at a time, the
// request to stop it and whether it still runs. Both engines' front ends run their jobs through one.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace zubri::platform {

// A request to stop a running job, made from another thread (a window closing) or a signal handler.
// The engines look at it between steps (every encoder block, every decoding step).
class CancelRequest {
public:
    void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    void Clear() noexcept { requested_.store(false, std::memory_order_relaxed); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may make the request");
};

class JobThread {
public:
    JobThread() = default;
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;
    // The last resort, if the owner did not cancel and wait first: whatever the worker uses must
    // outlive it.
    ~JobThread();

    // Waits for the previous worker to end (see Wait), clears the cancel request, then runs body on a
    // new worker.
    void Start(std::function<void()> body, const std::function<void()>& whileWaiting = {});
    void RequestCancel() noexcept { cancel_.Request(); }
    const CancelRequest& Cancel() const noexcept { return cancel_; }
    // True from Start until body has returned.
    bool Running() const noexcept { return running_; }
    // Waits until the last worker started has ended. whileWaiting, when given, is called every few
    // milliseconds meanwhile: a window whose observer waits for the window's own thread passes its event
    // processing here, so that a report under way can be delivered and the worker can end.
    void Wait(const std::function<void()>& whileWaiting = {});
    // RequestCancel, then Wait.
    void CancelAndWait(const std::function<void()>& whileWaiting = {});

private:
    CancelRequest cancel_;
    std::atomic<bool> running_{false};
    std::thread worker_;
};

} // namespace zubri::platform
