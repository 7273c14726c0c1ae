#include "unpacker/UnpackEngineAccess.h"

namespace zubri {

void UnpackEngineAccess::Start(const UnpackJob& job)
{
    runner_.Start(job);
}

// The cancel is asked before afterCancel releases the reports (the window closes its relay there), so
// a worker released from a report finds the job cancelled; with every report released, the worker is
// never left waiting for the window's thread and the plain wait cannot block.
void UnpackEngineAccess::CancelAndWait(const std::function<void()>& afterCancel)
{
    runner_.RequestCancel();
    if (afterCancel) afterCancel();
    runner_.Wait();
}

} // namespace zubri
