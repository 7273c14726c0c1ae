/*
 * Keeps a mutex-guarded count of free processors that encoders wait for and helpers merely try
 * for, plus a per-thread note of which budget helpers use. Encoders come first: while one waits,
 * no helper gets a processor. Each scope saves the thread's two values and puts them back, so
 * nested scopes must end in reverse order, on the thread that made them.
 */
#include "packer/matchfinder/ProcessorBudget.h"

namespace zubri {
namespace {
thread_local ProcessorBudget* t_helperBudget = nullptr;
thread_local bool t_helperAllowed = true;
}

void ProcessorBudget::AcquireForEncoder()
{
    std::unique_lock lock(mutex_);
    // Counted before the wait, so that TryAcquireForHelper refuses and EncoderWaiting turns true
    // while this encoder sleeps.
    ++waiting_;
    freed_.wait(lock, [this] { return free_ > 0; });
    --waiting_;
    --free_;
    lastChange_ = std::chrono::steady_clock::now();
}

void ProcessorBudget::Release()
{
    {
        std::lock_guard lock(mutex_);
        ++free_;
        lastChange_ = std::chrono::steady_clock::now();
    }
    freed_.notify_one();
}

bool ProcessorBudget::TryAcquireForHelper()
{
    std::lock_guard lock(mutex_);
    if (free_ == 0 || waiting_ > 0) return false;
    // A processor released 15 ms ago is refused, one released 20 ms ago is granted.
    if (std::chrono::steady_clock::now() - lastChange_ < kSettleTime) return false;
    --free_;
    return true;
}

bool ProcessorBudget::EncoderWaiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

ScopedHelperBudget::ScopedHelperBudget(ProcessorBudget* budget)
    : previousBudget_(t_helperBudget), previousAllowed_(t_helperAllowed)
{
    t_helperBudget = budget;
    t_helperAllowed = true;
}

ScopedHelperBudget::ScopedHelperBudget(NoHelperThread)
    : previousBudget_(t_helperBudget), previousAllowed_(t_helperAllowed)
{
    t_helperBudget = nullptr;
    t_helperAllowed = false;
}

ScopedHelperBudget::~ScopedHelperBudget()
{
    t_helperBudget = previousBudget_;
    t_helperAllowed = previousAllowed_;
}

ProcessorBudget* ScopedHelperBudget::Current()
{
    return t_helperBudget;
}

bool ScopedHelperBudget::HelperAllowed()
{
    return t_helperAllowed;
}

} // namespace zubri
