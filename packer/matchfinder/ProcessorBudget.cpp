#include "packer/matchfinder/ProcessorBudget.h"

namespace zubri {
namespace {
thread_local ProcessorBudget* t_helperBudget = nullptr;
}

void ProcessorBudget::AcquireForEncoder()
{
    std::unique_lock lock(mutex_);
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
    if (std::chrono::steady_clock::now() - lastChange_ < kSettleTime) return false;
    --free_;
    return true;
}

bool ProcessorBudget::EncoderWaiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

ScopedHelperBudget::ScopedHelperBudget(ProcessorBudget* budget) : previous_(t_helperBudget)
{
    t_helperBudget = budget;
}

ScopedHelperBudget::~ScopedHelperBudget()
{
    t_helperBudget = previous_;
}

ProcessorBudget* ScopedHelperBudget::Current()
{
    return t_helperBudget;
}

} // namespace zubri
