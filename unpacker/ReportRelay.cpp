/*
 * Reports from another thread are queued to the window's thread while the sender sleeps on a
 * condition variable; one mutex guards the closed flag and both counters.
 */
#include "unpacker/ReportRelay.h"

#include <QObject>
#include <QThread>

namespace zubri {

ReportRelay::ReportRelay(QObject& window) : window_(window) {}

void ReportRelay::Apply(std::function<void()> apply)
{
    if (QThread::currentThread() == window_.thread()) {
        if (!IsClosed()) apply();
        return;
    }

    std::unique_lock lock(mutex_);
    if (closed_) return;
    const uint64_t ticket = ++posted_;
    QMetaObject::invokeMethod(
        &window_,
        [this, apply = std::move(apply)] {
            // The mutex is not held while apply runs, so apply may itself call Close or IsClosed.
            if (!IsClosed()) apply();
            {
                std::lock_guard done(mutex_);
                ++finished_;
            }
            applied_.notify_all();
        },
        Qt::QueuedConnection);
    // Waiting gives up the mutex, which the queued call needs to finish.
    applied_.wait(lock, [&] { return closed_ || finished_ >= ticket; });
}

void ReportRelay::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    applied_.notify_all();
}

bool ReportRelay::IsClosed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace zubri
