#include "unpacker/UnpackEngineAccess.h"

#include "unpacker/UnpackEngine.h"

namespace zubri {

void UnpackEngineAccess::Start(UnpackJob& job)
{
    StartUnpackJob(job);
}

// The window has released every report first (its relay is closed), so the worker is never left
// waiting for the window's thread and the plain wait cannot block.
void UnpackEngineAccess::CancelAndWait(UnpackJob& job)
{
    CancelUnpackJob(job);
}

} // namespace zubri
