#include "packer/PackJob.h"

namespace zubri {

std::string DescribePackIssue(const CPackIssue& issue)
{
    switch (issue.kind) {
    case CPackIssueKind::Missing: return "does not exist";
    case CPackIssueKind::DanglingLink: return "a symbolic link whose target does not exist";
    case CPackIssueKind::NotRegular: return "not a regular file or folder";
    case CPackIssueKind::IsTheArchive: return "it is the archive being written";
    case CPackIssueKind::LinkLoop: return "a symbolic link back to a folder that holds it";
    case CPackIssueKind::LinkCycle: return "a symbolic link that leads back to itself (a loop of links)";
    case CPackIssueKind::NameHasBackslash:
        return "its name holds a backslash, which an archive reads as a folder separator";
    case CPackIssueKind::NameNotUtf8: return "its name is not valid UTF-8 and cannot be stored";
    case CPackIssueKind::NameTooLong: return "its name in the archive would be longer than 259 bytes";
    case CPackIssueKind::NameHasColon:
        return "its name holds a colon, which readers of the archive take for a drive letter or a stream name";
    case CPackIssueKind::CannotList: return "its contents cannot be listed: " + issue.detail;
    case CPackIssueKind::CannotOpen: return "cannot be opened: " + issue.detail;
    case CPackIssueKind::CannotRead: return "cannot be read: " + issue.detail;
    case CPackIssueKind::OutOfMemory: return "not enough memory to compress it";
    case CPackIssueKind::EncoderFailed: return "cannot be compressed: " + issue.detail;
    case CPackIssueKind::ArchiveWouldReplaceItem: return "its archive " + issue.detail + " would replace an item of this job";
    case CPackIssueKind::JobStopped: return "not packed: the job stopped after a failure";
    case CPackIssueKind::ArchiveNotCreated: return "cannot be created: " + issue.detail;
    case CPackIssueKind::ArchiveNotWritten: return "cannot be written: " + issue.detail;
    case CPackIssueKind::ArchiveReplacesInput: return "the archive would replace one of the items packed into it";
    case CPackIssueKind::IsAnArchive: return "it is an archive already";
    case CPackIssueKind::ChangedWhilePacked:
        return "it changed while it was packed (" + issue.detail + "); the stored copy may mix old and new contents";
    }
    return issue.detail;
}

} // namespace zubri
