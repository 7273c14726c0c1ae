// The extraction engine: works out a job's destination, then on one worker thread sums the archive
// totals, walks every archive and recreates its folders and files below the target folder, reporting
// progress to the job's observer and every header's IDs to the ad page panel. Knows nothing of windows.
#pragma once

#include "unpacker/ArchiveInput.h"
#include "platform/JobThread.h"
#include "unpacker/UnpackJob.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zubri {

inline constexpr const char* kDestinationMissingText = "当前所选择的目录不存在,请重新选择目录!";

// One run of an extraction job: the engine's own copy of the job and what it keeps while the job runs.
struct UnpackRun {
    UnpackRun(const UnpackJob& job, const platform::CancelRequest& cancel) : job(job), cancel(cancel) {}

    UnpackJob job;                           // the job as it was when it started
    // Set by RequestCancel: the worker stops after its current decoding step, removes the file it was
    // writing and ends.
    const platform::CancelRequest& cancel;
    std::string destination;                 // the folder extracted into, ending with "/"
    uint16_t headerVersion = 0;              // fields of the last header read
    int32_t adPageId = 0;
    int32_t userId = 0;
    uint64_t doneSize = 0;
    uint64_t totalSize = 0;
    UnpackResult result;
};

// Starts a run on the caller's thread, for front ends that run the job themselves (zub, tests) and
// for UnpackRunner: works out the destination, refuses the job (false: the first path has no folder
// ("/"), or the folder does not exist: OnStartRefused with kDestinationMissingText) or announces it
// (OnJobStarted).
bool BeginUnpackJob(UnpackRun& run);

// The body of the worker: the pre-pass, then every archive of the job as its mode says. Ends with the
// completion report if the job has not made it yet, then OnJobEnded; after a cancel request, with
// neither.
void RunUnpackJob(UnpackRun& run);

// Runs extraction jobs one at a time on a worker thread of its own: what the Unpacker window uses.
class UnpackRunner {
public:
    // Called on the window's thread. Waits for the worker of the previous job to end (see Wait for
    // whileWaiting), begins a run of a copy of the job and starts a worker running it. False when the
    // job was refused (see BeginUnpackJob).
    bool Start(const UnpackJob& job, const std::function<void()>& whileWaiting = {});
    // Asks the running worker to stop after its current step; returns at once.
    void RequestCancel() { thread_.RequestCancel(); }
    // True from Start until the worker has returned from its last observer call.
    bool Running() const { return thread_.Running(); }
    // Waits until the worker of the last job started has ended. whileWaiting, when given, is called
    // every few milliseconds meanwhile: a window whose observer waits for the window's own thread
    // passes its event processing here, so that a report under way can be delivered and the worker can
    // end.
    void Wait(const std::function<void()>& whileWaiting = {}) { thread_.Wait(whileWaiting); }
    // RequestCancel, then Wait. LastRun()->result.cancelled tells whether the stop came in time.
    void CancelAndWait(const std::function<void()>& whileWaiting = {}) { thread_.CancelAndWait(whileWaiting); }
    // The run of the last job started, null before the first; read it only while no worker runs.
    const UnpackRun* LastRun() const { return run_.get(); }

private:
    std::unique_ptr<UnpackRun> run_;   // declared first: the worker using it ends before it goes
    platform::JobThread thread_;
};

// The pre-pass: totalSize becomes the sum of the archive totals of every archive that has the
// signature (each header reaches the ad page panel).
void SumArchiveTotals(UnpackRun& run);

// Reads the first 14 bytes of a header into the job's header fields; true when the signature matched,
// and then the ad page panel has been told the IDs. The archive total follows; callers read it.
bool ReadArchiveHeader(UnpackRun& run, ArchiveInput& input);

// Walks one archive and creates its entries below targetFolder (a path ending with "/"); in a test
// job only decodes them. Everything that does not extract goes to run.result.
void ExtractArchive(UnpackRun& run, const std::string& archivePath, const std::string& targetFolder);
// The same for an archive already open (or held in memory); archiveName names it in run.result.
void ExtractArchiveFrom(UnpackRun& run, ArchiveInput& input, const std::string& archiveName,
                        const std::string& targetFolder);

// The name of the folder made for an archive in modes 6 and 9: the file name up to its first dot
// (photos.2020.zub gives photos); a folder's whole name.
std::string ArchiveFolderName(const std::string& archivePath);

// Reports the job's progress with the bytes the current entry has produced so far: OnBytesDone, and
// OnProgress while below the total. Completion is reported once, when the job's walk has ended.
void ReportUnpackProgress(UnpackRun& run, uint64_t entryBytes);

// Tests: the extracted files may take this many bytes in all, as on a nearly full file system
// (writes beyond fail with "no space"); negative for no bound.
void SetRoomForExtractedFilesForTesting(int64_t bytes);

} // namespace zubri
