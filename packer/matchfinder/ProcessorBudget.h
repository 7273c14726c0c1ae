// The processors one packing job may keep busy, shared by its encoders and their match finders' helper
// threads, so that the job never runs more busy threads than it was given processors.
//
// An encoder holds one processor for as long as it encodes a file. A match finder's helper thread
// (LzFindMt.h) takes one only when one has stayed idle for a moment (not in the gap between two files
// an encoder packs one after the other) and gives it back at its next record block as soon as an
// encoder waits for one; until then that encoder waits. Which threads do the work never changes the
// bytes written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zubri {

class ProcessorBudget {
public:
    explicit ProcessorBudget(unsigned processors) : free_(processors) {}
    ProcessorBudget(const ProcessorBudget&) = delete;
    ProcessorBudget& operator=(const ProcessorBudget&) = delete;

    // For an encoder: waits while every processor is held (helpers give theirs back promptly).
    void AcquireForEncoder();
    void Release();
    // For a helper thread: a processor that has stayed free for kSettleTime and that no encoder waits
    // for, or false; never waits.
    bool TryAcquireForHelper();
    static constexpr std::chrono::milliseconds kSettleTime{20};
    // True while an encoder waits for a processor: helpers should give theirs back.
    bool EncoderWaiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    unsigned free_;
    unsigned waiting_ = 0;
    std::chrono::steady_clock::time_point lastChange_ = std::chrono::steady_clock::now();
};

// An encoder's processor for the scope's lifetime.
class ProcessorLease {
public:
    explicit ProcessorLease(ProcessorBudget* budget) : budget_(budget)
    {
        if (budget_) budget_->AcquireForEncoder();
    }
    ~ProcessorLease()
    {
        if (budget_) budget_->Release();
    }
    ProcessorLease(const ProcessorLease&) = delete;
    ProcessorLease& operator=(const ProcessorLease&) = delete;

private:
    ProcessorBudget* budget_;
};

// Match finders created on this thread while the scope lives run their helper thread only on processors
// of `budget`, or, made with NoHelperThread, have none: no thread and no record blocks, the finder runs
// on the encoder's thread (an encoder that can never be lent a processor costs no more than one with the
// SDK's single-threaded finder). Without such a scope (or with nullptr) the helper thread always runs.
class ScopedHelperBudget {
public:
    struct NoHelperThread {};
    explicit ScopedHelperBudget(ProcessorBudget* budget);
    explicit ScopedHelperBudget(NoHelperThread);
    ~ScopedHelperBudget();
    ScopedHelperBudget(const ScopedHelperBudget&) = delete;
    ScopedHelperBudget& operator=(const ScopedHelperBudget&) = delete;

    // The budget of the innermost scope on this thread, or nullptr.
    static ProcessorBudget* Current();
    // False inside a NoHelperThread scope.
    static bool HelperAllowed();

private:
    ProcessorBudget* previousBudget_;
    bool previousAllowed_;
};

} // namespace zubri
