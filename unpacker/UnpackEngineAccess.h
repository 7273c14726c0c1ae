// The two engine operations the Unpacker window uses, behind an interface so that tests can watch
// which job each command starts.
#pragma once

#include "unpacker/UnpackJob.h"

namespace zubri {

class IUnpackEngineAccess {
public:
    virtual ~IUnpackEngineAccess() = default;
    // Starts the job on a worker thread, or refuses it through the job's observer.
    virtual void Start(UnpackJob& job) = 0;
    // Asks a running job to stop and returns when its worker has ended.
    virtual void CancelAndWait(UnpackJob& job) = 0;
};

// The extraction engine itself.
class UnpackEngineAccess : public IUnpackEngineAccess {
public:
    void Start(UnpackJob& job) override;
    void CancelAndWait(UnpackJob& job) override;
};

} // namespace zubri
