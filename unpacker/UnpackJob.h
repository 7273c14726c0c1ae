// The extraction job record, the observer through which the extraction engine reports to its front
// end, and the ad page panel's one operation the engine calls.
#pragma once

#include "platform/JobIssue.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zubri {

// Why something of a job did not extract. Every kind names its subject through UnpackIssue's
// archive and entry; detail holds what the system adds (an error text, a number), empty otherwise.
enum class UnpackIssueKind {
    // An archive not read at all.
    CannotOpenArchive,    // detail: the system's error
    NotAnArchive,         // the file does not begin with the archive signature
    HeaderNotRead,        // a read inside the archive's header failed; detail: the system's error
    // An archive that stops early: its entries before the place were extracted, none after it.
    HeaderEndsEarly,      // the archive ends inside its header
    ArchiveEndsEarly,     // the archive ends inside a record or before its end marker; detail: a read error, if any
    ArchiveEndsInData,    // the archive ends inside the packed data of an entry; detail: that entry's name
    UnknownRecordKind,    // a record of a kind that is neither folder nor file; detail: the kind's number
    // A file entry that did not decode; nothing of it is left.
    BadProperties,        // its LZMA properties are not valid
    OutOfMemory,          // not enough memory for its dictionary, also when decoded alone (not damaged)
    DataDamaged,          // the decoder found its packed data damaged
    DataEndEarly,         // its packed data end before the file is complete
    DataGoOnPastEnd,      // its packed data go on after the end of the file
    DataEndElsewhere,     // its packed data do not end where the file ends
    ReadFailed,           // its packed data could not be read; detail: the system's error
    // An entry that could not be put in place; nothing of it is left.
    FolderNotMade,        // the entry's folder (without an entry: the archive's new folder); detail: "folder: error"
    TargetNotOpened,      // the folder the archive is extracted into; detail: "folder: error"
    FileNotCreated,       // detail: the system's error
    WriteFailed,          // detail: the system's error
    FileNotNamed,         // the complete file could not be given its name; detail: the system's error
    // An entry whose name cannot be created inside the destination, passed over before any work.
    NameHasNul,           // the name holds a NUL byte
    NameNotGbk,           // the name is not valid text in the archive's code page
    NameTooLong,          // the name is longer than the format allows
    NameEmpty,            // nothing is left of the name once its separators are dropped
    NameLeadsOut,         // a ".." component would lead out of the destination
    NameHasDot,           // a "." component
    NameHasColon,         // a colon: a drive letter or a stream name
    NamePartTooLong,      // a component longer than a file name may be
    // Names Windows does not create as they stand (checked where names are created on Windows).
    NameIsDeviceName,     // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension
    NameEndsInDotOrSpace, // Windows drops them: the name would be another's
    NameHasForbiddenCharacter,   // < > " | ? * or a control character
    DictionaryOverLimit,  // its dictionary needs more memory than the limit; detail: "needed limit" in bytes
    // An entry extracted under another name than the one it holds.
    NameEscaped,          // the name is not valid in the code page; detail: the escaped name it was given
    // A file of the entry's name (or a link) existed and was left as it was; the entry was not decoded.
    LeftUntouched,
    // The job.
    Cancelled,            // the user stopped the job here; nothing after it was extracted
    JobFailed,            // an unexpected failure stopped the job; detail: its text
};

// The groups a front end lists the kinds in.
enum class UnpackIssueGroup {
    NotRead,         // CannotOpenArchive, NotAnArchive
    Damaged,         // archives that stop early and entries that did not decode
    PassedOver,      // names that cannot be created, entries that could not be put in place, and entries
                     // that would need more memory than there is (OutOfMemory) or than the limit allows
    LeftUntouched,   // existing files
    Stopped,         // Cancelled, JobFailed
    Renamed,         // NameEscaped: extracted, under an escaped name
};
UnpackIssueGroup GroupOf(UnpackIssueKind kind);

// What an extraction issue is about.
struct UnpackIssueSubject {
    std::string archive;   // the archive's path; empty for the whole job
    std::string entry;     // the entry's name (UTF-8 where it decodes, escaped bytes otherwise); empty for the archive
};

// Something of a job that did not extract.
using UnpackIssue = JobIssue<UnpackIssueKind, UnpackIssueSubject>;

// Why, in plain English, for the command line and the debug output.
std::string DescribeUnpackIssue(const UnpackIssue& issue);

struct UnpackResult {
    // Everything that did not extract, in archive order.
    std::vector<UnpackIssue> issues;
    uint64_t filesExtracted = 0;       // files given their names (in a test job: files that decoded cleanly)
    uint64_t filesLeftUntouched = 0;   // existing files left as they were, listed or not
    bool cancelled = false;
    // A hostile archive can hold millions of bad records: each group keeps at most kMaxListedIssues
    // items in the list, and the rest are only counted here.
    uint64_t issuesNotListed = 0;
    std::array<size_t, 6> listedPerGroup{};

    static constexpr size_t kMaxListedIssues = 1000;

    // The listed issues of one group, in archive order.
    std::vector<UnpackIssue> Of(UnpackIssueGroup group) const;
    bool AllExtracted() const { return issues.empty() && !cancelled && issuesNotListed == 0; }
};

// OnStartRefused and OnJobStarted are made by BeginUnpackJob on the caller's (the window's) thread;
// every other call on the job's worker thread. After a cancel request (UnpackRunner::RequestCancel,
// CancelAndWait) the worker makes no further call, OnJobEnded included; a call already under way
// when the request comes is finished first.
class IUnpackObserver {
public:
    virtual ~IUnpackObserver() = default;
    // BeginUnpackJob refused the job (the destination does not exist).
    virtual void OnStartRefused(const std::string& message) = 0;
    // BeginUnpackJob accepted the job, just before the worker starts.
    virtual void OnJobStarted() = 0;
    // A progress report while the bytes done are below the total.
    virtual void OnProgress(int32_t percent) = 0;
    // A progress report with the bytes done at or above the total.
    virtual void OnJobComplete(int32_t percent, bool openFolder, const std::string& folder) = 0;
    // Once per job, when its worker ends: everything that did not extract. Follows the completion
    // report, which a job always makes (once) unless it was cancelled.
    virtual void OnJobEnded(const UnpackResult& /*result*/) {}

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

// What a front end fills before it runs a job. The engine works from its own copy (UnpackRun), so the
// window may fill the record for its next job while the last worker is still finishing after its
// completion report.
struct UnpackJob {
    int32_t mode = kModeNone;
    std::vector<std::string> archives;   // full paths, in the order listed
    bool openFolderWhenDone = true;
    IUnpackObserver* observer = nullptr;
    IAdPagePanel* adPagePanel = nullptr;

    // Decode every file entry without creating anything (zub test); names are still checked.
    bool testOnly = false;
    // File entries of an archive file decoded at once; 0: one per processor. Never more than there
    // are processors; an archive read from memory is decoded one entry at a time.
    unsigned decoders = 0;
    // When set, the folder extracted into instead of the one that holds the first archive (zub
    // unpack -C); it must exist when the job starts.
    std::string extractInto;
};

} // namespace zubri
