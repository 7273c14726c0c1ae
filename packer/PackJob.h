// The packing job record, its result and the observer through which the packing engine reports to its front end.
#pragma once

#include "platform/JobIssue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zubri {

// Why an item was left out, or an archive not written.
enum class PackIssueKind {
    Missing,                  // the item does not exist (any more)
    DanglingLink,             // a symbolic link whose target does not exist
    NotRegular,               // a FIFO, socket or device
    IsTheArchive,             // the archive being written, met inside a folder being packed
    LinkLoop,                 // a symbolic link back to a folder that holds it
    LinkCycle,                // a symbolic link that leads back to itself, never to a file
    NameHasBackslash,         // an archive would read the backslash as a folder separator
    NameNotUtf8,              // the name is not valid UTF-8
    NameHasNoCode,            // a character of the name has no code in the archive's code page
    NameTooLong,              // longer than 259 bytes in the archive
    NameHasColon,             // readers pass over such names (a drive letter or a stream name)
    CannotList,               // detail: the system's error; the folder's own record was written
    CannotOpen,               // detail: the system's error
    CannotRead,               // detail: the system's error
    OutOfMemory,              // not enough memory for the file's encoder
    EncoderFailed,            // detail: the encoder's error
    ArchiveWouldReplaceItem,  // mode 4; detail: the archive path
    JobStopped,               // mode 4: an earlier archive failed
    ArchiveNotCreated,        // detail: the system's error
    ArchiveNotWritten,        // detail: the system's error (a full disk)
    ArchiveReplacesInput,     // mode 1: the archive path is one of the inputs
    IsAnArchive,              // mode 4: the item is an archive already and is not packed again
    ArchiveKept,              // mode 4: the item's archive exists and was kept; detail: the archive path
    ChangedWhilePacked,       // a warning: stored, but the file changed while it was read
};

// What a packing issue is about: an item of the job, or an archive it writes.
struct PackIssueSubject {
    std::string path;
};

// One item the job could not pack, or one archive it could not write, with the reason.
using PackIssue = JobIssue<PackIssueKind, PackIssueSubject>;

// The reason in plain English, for the command line and the debug output.
std::string DescribePackIssue(const PackIssue& issue);

// What a job did, for the user: every archive written, every item left out, every failure.
struct PackResult {
    std::vector<std::string> archivesWritten;
    std::vector<PackIssue> leftOut;      // items not packed; their archives were still written
    std::vector<PackIssue> failures;     // archives not written (nothing left behind for them)
    std::vector<PackIssue> notes;        // mode 4: archives among the items, not packed again on purpose
    std::vector<PackIssue> kept;         // mode 4: items not packed because the user kept their archives
    std::vector<std::string> archivesReplaced;   // of archivesWritten, those that replaced an existing file
    bool eachItem = false;                // the job was mode 4
    std::vector<PackIssue> warnings;     // files stored, but not as one consistent state of the file
    bool overwriteDeclined = false;       // mode 1: the user kept the existing archive
    bool cancelled = false;               // the job was stopped on request; the archive being written is gone

    bool WroteEverything() const
    {
        return failures.empty() && leftOut.empty() && warnings.empty() && !overwriteDeclined && !cancelled;
    }
};

class IPackObserver {
public:
    virtual ~IPackObserver() = default;
    // A progress report while the bytes done are below the total.
    virtual void OnProgress(int32_t percent) = 0;
    // A progress report with the bytes done at or above the total.
    virtual void OnJobComplete(int32_t percent) = 0;
    // Mode 1, before an existing archive is replaced; true to replace it.
    virtual bool ConfirmOverwrite(const std::string& text, const std::string& caption) = 0;
    // Mode 4, once before the first archive, when archives it would write exist already (their paths,
    // in byte order): true to replace them all, false to leave those items out and keep their archives. Replacing is what a front end that does not ask wants.
    virtual bool ConfirmReplaceArchives(const std::vector<std::string>& /*existing*/) { return true; }
    // Once per job, after the engine has returned; must not wait for the front end.
    virtual void OnJobFinished(const PackResult& result) = 0;

    // Detail for front ends that show more than a percentage.
    // A file was opened and queued for packing (with several encoders, ahead of the one being written);
    // called on the worker thread.
    virtual void OnFileStarted(const std::string& /*path*/) {}
    // OnProgress, OnJobComplete and these two come from whichever thread encodes, one call at a time
    // and with the bytes done never going back: they count the bytes of every file being encoded, in
    // whatever order files were started. OnEntryStarted names a file being encoded: the one whose record
    // is written next whenever it is being encoded, otherwise another (one started out of turn too), which
    // stays named until its encoding ends or the next record's encoding reports.
    virtual void OnEntryStarted(const std::string& /*path*/) {}
    virtual void OnBytesDone(uint64_t /*done*/, uint64_t /*total*/) {}
};

// What a front end fills before it runs a job. The engine works from its own copy (PackRun), so the
// front end may fill the record for its next job while the last one still runs.
struct PackJob {
    int32_t mode = 1;                 // 1: all inputs into outputPath; 4: one archive per input
    std::string baseFolder;           // folder holding the inputs, ending with "/"
    std::string outputPath;           // mode 1: the archive to write
    std::vector<std::string> inputs;  // full paths of files or folders, in the order listed
    int32_t adPageId = 0;
    int32_t userId = 0;
    IPackObserver* observer = nullptr;
    unsigned encoders = 0;            // processors kept busy encoding, at most; 0: all
};

inline constexpr int32_t kModeSingleArchive = 1;
inline constexpr int32_t kModeEachItem = 4;

} // namespace zubri
