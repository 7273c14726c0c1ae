/*
 * Turns the reason code of a packing issue into an English phrase, adding the issue's detail text
 * for those kinds whose wording needs it.
 */
#include "packer/PackJob.h"

namespace zubri {

// The phrase leaves out the issue's path, so a caller that wants the item named must add it.
// Detail is pasted in unchecked: an empty one leaves a phrase ending in a bare colon, or a gap in
// the sentence.
std::string DescribePackIssue(const PackIssue& issue)
{
    // Without a default label, compilers that check enum switches can warn when a new kind has no
    // text.
    switch (issue.kind) {
    case PackIssueKind::Missing: return "does not exist";
    case PackIssueKind::DanglingLink: return "a symbolic link whose target does not exist";
    case PackIssueKind::NotRegular: return "not a regular file or folder";
    case PackIssueKind::IsTheArchive: return "it is the archive being written";
    case PackIssueKind::LinkLoop: return "a symbolic link back to a folder that holds it";
    case PackIssueKind::LinkCycle: return "a symbolic link that leads back to itself (a loop of links)";
    case PackIssueKind::NameHasBackslash:
        return "its name holds a backslash, which an archive reads as a folder separator";
    case PackIssueKind::NameNotUtf8: return "its name is not valid UTF-8 and cannot be stored";
    case PackIssueKind::NameHasNoCode:
        return "its name has a character with no code in the archive's code page (936) and cannot be stored";
    // The limit is fixed text here, so it must be kept in step with the check that raises this
    // kind.
    case PackIssueKind::NameTooLong: return "its name in the archive would be longer than 259 bytes";
    case PackIssueKind::NameHasColon:
        return "its name holds a colon, which readers of the archive take for a drive letter or a stream name";
    case PackIssueKind::CannotList: return "its contents cannot be listed: " + issue.detail;
    case PackIssueKind::CannotOpen: return "cannot be opened: " + issue.detail;
    case PackIssueKind::CannotRead: return "cannot be read: " + issue.detail;
    case PackIssueKind::OutOfMemory: return "not enough memory to compress it";
    case PackIssueKind::EncoderFailed: return "cannot be compressed: " + issue.detail;
    case PackIssueKind::ArchiveWouldReplaceItem: return "its archive " + issue.detail + " would replace an item of this job";
    case PackIssueKind::JobStopped: return "not packed: the job stopped after a failure";
    case PackIssueKind::ArchiveNotCreated: return "cannot be created: " + issue.detail;
    case PackIssueKind::ArchiveNotWritten: return "cannot be written: " + issue.detail;
    case PackIssueKind::ArchiveReplacesInput: return "the archive would replace one of the items packed into it";
    case PackIssueKind::IsAnArchive: return "it is an archive already";
    case PackIssueKind::ArchiveKept: return "its archive " + issue.detail + " exists and was kept";
    // The pipeline supplies a clause as detail: a 100-byte file that ended at 40 gives "(it ended
    // after 40 of 100 bytes)".
    case PackIssueKind::ChangedWhilePacked:
        return "it changed while it was packed (" + issue.detail + "); the stored copy may mix old and new contents";
    }
    // Reached only by a value outside the enumerators, since each has a case above.
    return issue.detail;
}

} // namespace zubri
