#include "unpacker/UnpackEngineAccess.h"

namespace zubri {

void UnpackEngineAccess::Start(const UnpackJob& job)
{
    runner_.Start(job);
}

// The window has released every report first (its relay is closed), so the worker is never left
// waiting for the window's thread and the plain wait cannot block.
void UnpackEngineAccess::CancelAndWait(const std::function<void()>& afterCancel)
{
    runner_.RequestCancel();
    if (afterCancel) afterCancel();
    runner_.Wait();
}

} // namespace zubri
