// Carries the extraction engine's reports from its worker thread to the window's thread and lets the
// worker wait until each one has been applied, like a blocking call, except that closing the relay
// releases every waiting worker at once. The window closes it before it waits for the worker, so
// neither ever waits for the other.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

namespace zubri {

class ReportRelay {
public:
    // window: the object whose thread applies the reports; the relay must not outlive it.
    explicit ReportRelay(QObject& window);

    // Runs apply on the window's thread and returns once it has run. On the window's thread it runs
    // at once. After Close nothing more is applied and the call returns at once.
    void Apply(std::function<void()> apply);

    // From the window's thread: drop every report not yet applied and release the waiting worker.
    void Close();
    bool IsClosed() const;

private:
    QObject& window_;
    mutable std::mutex mutex_;
    std::condition_variable applied_;
    bool closed_ = false;
    uint64_t posted_ = 0;     // reports posted so far
    uint64_t finished_ = 0;   // reports applied or dropped, in posting order
};

} // namespace zubri
