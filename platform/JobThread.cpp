/*
 * Runs one body at a time on a worker thread; starting, cancelling and destruction all pass
 * through Wait, which joins the previous worker.
 */
#include "platform/JobThread.h"

#include <chrono>

namespace zubri::platform {

JobThread::~JobThread()
{
    CancelAndWait();
}

void JobThread::Start(std::function<void()> body, const std::function<void()>& whileWaiting)
{
    Wait(whileWaiting);
    cancel_.Clear();
    // Set before the thread is created; set afterwards, it could overwrite the false of a body
    // that had already returned.
    running_ = true;
    worker_ = std::thread([this, body = std::move(body)] {
        body();
        running_ = false;
    });
}

void JobThread::Wait(const std::function<void()>& whileWaiting)
{
    if (!worker_.joinable()) return;
    if (whileWaiting) {
        while (running_) {
            whileWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    worker_.join();
}

void JobThread::CancelAndWait(const std::function<void()>& whileWaiting)
{
    RequestCancel();
    Wait(whileWaiting);
}

} // namespace zubri::platform
