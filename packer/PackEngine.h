// The packing engine: measures the inputs of a job, writes its archive(s) and reports progress.
// Runs on one worker thread; knows nothing of windows.
#pragma once

#include "packer/ArchiveOutputStream.h"
#include "packer/PackJob.h"
#include "platform/JobThread.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zubri {

// One run of a packing job: the engine's own copy of the job and what it keeps while the job runs.
struct PackRun {
    PackRun(const PackJob& job, const platform::CancelRequest& cancel) : job(job), cancel(cancel) {}

    PackJob job;                            // the job as it was when the run began; its inputs get tidied
    const platform::CancelRequest& cancel;   // looked at between blocks of every encoder
    uint64_t totalSize = 0;                  // sizes of all files under all inputs
    uint64_t doneSize = 0;                   // unpacked sizes of the file records finished so far
    PackResult result;
};

// Runs a job on the caller's thread. Ends with OnJobFinished, whatever happened.
void RunPackJob(PackRun& run);
// The same for a job nothing cancels; returns its result.
PackResult RunPackJob(const PackJob& job);

// Runs packing jobs one at a time on a worker thread of its own: what the Packer window uses.
class PackRunner {
public:
    // Starts a copy of the job on a new worker once the previous one has ended.
    void Start(const PackJob& job);
    // Asks the running job to stop; it removes the archive it was writing.
    void RequestCancel() { thread_.RequestCancel(); }
    bool CancelRequested() const { return thread_.Cancel().Requested(); }
    // True from Start until the worker has returned from OnJobFinished.
    bool Running() const { return thread_.Running(); }
    // Waits for the worker; whileWaiting, when given, is called every few milliseconds meanwhile.
    void Wait(const std::function<void()>& whileWaiting = {}) { thread_.Wait(whileWaiting); }

private:
    platform::JobThread thread_;
};

// Mode 1: all inputs into run.job.outputPath.
void PackSingleArchive(PackRun& run);
// Mode 4: one archive per input, written into run.job.baseFolder.
void PackEachItem(PackRun& run);
void PackItemArchive(PackRun& run, std::string& input, const std::string& archivePath);

// An input path as the job stores it: trailing slashes dropped, and a path that ends in "." or ".."
// resolved to the folder it names, so that "." packs under the folder's own name.
std::string NormalizedInputPath(const std::string& path);

// Adds the size of the file at path, or of every file below the folder at path, to total.
void SumInputSizes(const std::string& path, uint64_t& total);

// The first 14 bytes of the header: signature, version, ad page ID, user ID.
void WriteArchiveHeader(ArchiveOutputStream& stream, const PackJob& job);
// Name length and name bytes.
void WriteEntryName(const std::string& name, ArchiveOutputStream& stream);
void WriteEndMarker(ArchiveOutputStream& stream);

// Records an item the job leaves out, with the reason, for the user.
void ReportLeftOut(PackRun& run, const std::string& path, PackIssueKind kind, const std::string& detail = {});

// Called by the entry compressor after each encoder block with the current file's encoded bytes.
void ReportPackProgress(PackRun& run, uint64_t entryBytes);

// Whether an input of a mode-1 job gets into the archive as itself: it is a file or folder and its own
// name can be stored (what lies below a folder is not looked at).
bool IsPackableInput(const std::string& path);

// The archive name an item of a mode-4 job gets: a folder its whole name, a file its name up to the
// first dot (the whole name when it holds none).
std::string ItemArchiveName(const std::string& itemPath, bool isFolder);

// The text of the overwrite question and its caption.
inline constexpr const char* kOverwriteQuestion = "文件已存在是否覆盖";
inline constexpr const char* kOverwriteCaption = "文件存在提示";

} // namespace zubri
