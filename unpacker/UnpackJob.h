// The extraction job record, the observer through which the extraction engine reports to its front
// end, and the ad page panel's one operation the engine calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zubri {

// Something of a job that did not extract: a damaged archive or entry, a name passed over, a file
// left untouched because it existed.
struct CUnpackIssue {
    std::string archive;   // the archive's path
    std::string entry;     // the entry's name (UTF-8 where it decodes), empty for the whole archive
    std::string reason;
};

struct CUnpackResult {
    std::vector<CUnpackIssue> damaged;        // archives or entries that did not decode; nothing left of them
    std::vector<CUnpackIssue> passedOver;     // names that would leave the destination, or cannot be created
    std::vector<CUnpackIssue> leftUntouched;  // output files that existed already
    std::vector<std::string> notArchives;     // files that cannot be opened or lack the signature
    bool cancelled = false;
    // A hostile archive can hold millions of bad records: each list keeps at most kMaxListedIssues
    // items, and the rest are only counted here.
    uint64_t issuesNotListed = 0;

    static constexpr size_t kMaxListedIssues = 1000;

    bool AllExtracted() const
    {
        return damaged.empty() && passedOver.empty() && leftUntouched.empty() && notArchives.empty() && !cancelled &&
               issuesNotListed == 0;
    }
};

// OnStartRefused and OnJobStarted are made by StartUnpackJob on the caller's (the window's) thread;
// every other call on the job's worker thread. After a cancel request (RequestUnpackCancel,
// CancelUnpackJob) the worker makes no further call, OnJobEnded included; a call already under way
// when the request comes is finished first.
class IUnpackObserver {
public:
    virtual ~IUnpackObserver() = default;
    // StartUnpackJob refused the job (the destination does not exist).
    virtual void OnStartRefused(const std::string& message) = 0;
    // StartUnpackJob accepted the job, just before the worker starts.
    virtual void OnJobStarted() = 0;
    // A progress report while the bytes done are below the total.
    virtual void OnProgress(int32_t percent) = 0;
    // A progress report with the bytes done at or above the total.
    virtual void OnJobComplete(int32_t percent, bool openFolder, const std::string& folder) = 0;
    // Once per job, when its worker ends: everything that did not extract. Follows the completion
    // report, which a job always makes (once) unless it was cancelled.
    virtual void OnJobEnded(const CUnpackResult& /*result*/) {}

    // Detail for front ends that show more than a percentage; called on the worker thread.
    virtual void OnEntryStarted(const std::string& /*name*/) {}
    virtual void OnBytesDone(uint64_t /*done*/, uint64_t /*total*/) {}
};

// The ad page panel, as the engine sees it: told the IDs of every archive header that matched.
class IAdPagePanel {
public:
    virtual ~IAdPagePanel() = default;
    virtual void OnArchiveHeader(int32_t adPageId, int32_t userId) = 0;
};

inline constexpr int32_t kModeNone = -1;
inline constexpr int32_t kModeOneHere = 5;        // one archive, into the folder that holds it
inline constexpr int32_t kModeOneNewFolder = 6;   // one archive, into a new folder named after it
inline constexpr int32_t kModeManyHere = 7;       // several archives, each into the folder that holds it
inline constexpr int32_t kModeManyNewFolder = 9;  // several archives, each into a new folder named after it

struct CUnpackJob {
    int32_t mode = kModeNone;
    std::vector<std::string> archives;   // full paths, in the order listed
    bool openFolderWhenDone = true;
    std::string destination;             // the folder extracted into, ending with "/"
    uint16_t headerVersion = 0;          // fields of the last header read
    int32_t adPageId = 0;
    int32_t userId = 0;
    uint64_t doneSize = 0;
    uint64_t totalSize = 0;
    IUnpackObserver* observer = nullptr;
    IAdPagePanel* adPagePanel = nullptr;
    CUnpackResult result;

    // Decode every file entry without creating anything (zub test); names are still checked.
    bool testOnly = false;

    // What the worker works from: copied from mode, archives, testOnly, observer and adPagePanel by
    // BeginUnpackJob (StartUnpackJob), so that the window may fill the record for its next job while
    // the last worker is still finishing after its completion report.
    struct Settings {
        int32_t mode = kModeNone;
        std::vector<std::string> archives;
        bool testOnly = false;
        IUnpackObserver* observer = nullptr;
        IAdPagePanel* adPagePanel = nullptr;
    } active;
    // Set by RequestUnpackCancel: the worker stops after its current decoding step, removes the file
    // it was writing and ends. Cleared when the next job starts.
    std::atomic<bool> cancelRequested{false};
    // True from StartUnpackJob until the worker has returned from its last observer call.
    std::atomic<bool> running{false};
    // The worker of the last job started with StartUnpackJob; joined before the next one starts.
    std::thread worker;
    // The job has reported its completion (OnJobComplete is made once per job).
    bool completionReported = false;

    CUnpackJob() = default;
    CUnpackJob(const CUnpackJob&) = delete;
    CUnpackJob& operator=(const CUnpackJob&) = delete;
    // A record must outlive its worker: the last resort, if the owner did not cancel and wait first.
    ~CUnpackJob()
    {
        cancelRequested = true;
        if (worker.joinable()) worker.join();
    }
};

} // namespace zubri
