// The extraction engine: works out a job's destination, then on one worker thread sums the archive
// totals, walks every archive and recreates its folders and files below the target folder, reporting
// progress to the job's observer and every header's IDs to the ad page panel. Knows nothing of windows.
#pragma once

#include "unpacker/ArchiveInput.h"
#include "unpacker/UnpackJob.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zubri {

inline constexpr const char* kDestinationMissingText = "当前所选择的目录不存在,请重新选择目录!";

// Called on the window's thread once mode, archives and openFolderWhenDone are filled. Waits for the
// worker of the previous job to end (see WaitForUnpackJob for whileWaiting), works out the
// destination, then starts a worker running RunUnpackJob. Returns false when no job started: the
// first path has no folder ("/"), or the folder does not exist (OnStartRefused with
// kDestinationMissingText).
bool StartUnpackJob(UnpackJob& job, const std::function<void()>& whileWaiting = {});

// StartUnpackJob without the thread, for front ends that run the job themselves (zub, tests): sets
// the destination, refuses or announces the job (OnJobStarted), takes the job's settings into
// job.active and resets its counters and result. Everything below works from job.active.
bool BeginUnpackJob(UnpackJob& job);

// The body of the worker: the pre-pass, then every archive of the job as its mode says. Ends with the
// completion report if the job has not made it yet, then OnJobEnded; after a cancel request, with
// neither.
void RunUnpackJob(UnpackJob& job);

// Asks the running worker to stop after its current step; returns at once.
void RequestUnpackCancel(UnpackJob& job);
// Waits until the worker of the last job started has ended. whileWaiting, when given, is called
// every few milliseconds meanwhile: a window whose observer waits for the window's own thread passes
// its event processing here, so that a report under way can be delivered and the worker can end.
void WaitForUnpackJob(UnpackJob& job, const std::function<void()>& whileWaiting = {});
// RequestUnpackCancel, then WaitForUnpackJob. job.result.cancelled tells whether the stop came in time.
void CancelUnpackJob(UnpackJob& job, const std::function<void()>& whileWaiting = {});

// The pre-pass: totalSize becomes the sum of the archive totals of every archive that has the
// signature (each header reaches the ad page panel).
void SumArchiveTotals(UnpackJob& job);

// Reads the first 14 bytes of a header into the job's header fields; true when the signature matched,
// and then the ad page panel has been told the IDs. The archive total follows; callers read it.
bool ReadArchiveHeader(UnpackJob& job, ArchiveInput& input);

// Walks one archive and creates its entries below targetFolder (a path ending with "/"); in a test
// job only decodes them. Everything that does not extract goes to job.result.
void ExtractArchive(UnpackJob& job, const std::string& archivePath, const std::string& targetFolder);
// The same for an archive already open (or held in memory); archiveName names it in job.result.
void ExtractArchiveFrom(UnpackJob& job, ArchiveInput& input, const std::string& archiveName,
                        const std::string& targetFolder);

// The name of the folder made for an archive in modes 6 and 9: the file name up to its first dot
// (photos.2020.zub gives photos); a folder's whole name.
std::string ArchiveFolderName(const std::string& archivePath);

// Reports the job's progress with the bytes the current entry has produced so far: OnProgress while
// below the total, OnJobComplete once when the total is reached.
void ReportUnpackProgress(UnpackJob& job, uint64_t entryBytes);

} // namespace zubri
