// The two engine operations the Unpacker window uses, behind an interface so that tests can watch
// which job each command starts.
#pragma once

#include "unpacker/UnpackEngine.h"
#include "unpacker/UnpackJob.h"

#include <functional>

namespace zubri {

class IUnpackEngineAccess {
public:
    virtual ~IUnpackEngineAccess() = default;
    // Starts a copy of the job on a worker thread, or refuses it through the job's observer.
    virtual void Start(const UnpackJob& job) = 0;
    // Asks a running job to stop, then calls afterCancel (which may release a worker waiting on a
    // report: it finds the job cancelled), and returns when its worker has ended.
    virtual void CancelAndWait(const std::function<void()>& afterCancel = {}) = 0;
};

// The extraction engine itself, through a runner of its own.
class UnpackEngineAccess : public IUnpackEngineAccess {
public:
    void Start(const UnpackJob& job) override;
    void CancelAndWait(const std::function<void()>& afterCancel = {}) override;
    // The run of the last job started (see UnpackRunner::LastRun).
    const UnpackRun* LastRun() const { return runner_.LastRun(); }

private:
    UnpackRunner runner_;
};

} // namespace zubri
