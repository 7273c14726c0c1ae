/*
 * Sorts the issues an extraction job recorded into the groups a front end lists, and words each
 * one in plain English. Both the grouping and the wording are switches over the issue's kind, so a
 * new kind needs a case in each. Filtering a result by group goes through the same grouping
 * function, which keeps the lists consistent with it. The wording mostly appends the issue's
 * detail as it stands; only the dictionary limit packs two numbers into it, which are parsed back
 * out and shown as sizes. Nothing here changes an issue or a result.
 */
#include "unpacker/UnpackJob.h"

#include "archive/ArchiveFormat.h"
#include "platform/Platform.h"

#include <cinttypes>
#include <cstdio>

namespace zubri {

UnpackIssueGroup GroupOf(UnpackIssueKind kind)
{
    using Kind = UnpackIssueKind;
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a group. The return after the switch only serves a value that is none of the
    // enumerators.
    switch (kind) {
    case Kind::CannotOpenArchive:
    case Kind::NotAnArchive:
    case Kind::HeaderNotRead: return UnpackIssueGroup::NotRead;
    case Kind::HeaderEndsEarly:
    case Kind::ArchiveEndsEarly:
    case Kind::ArchiveEndsInData:
    case Kind::UnknownRecordKind:
    case Kind::BadProperties:
    case Kind::DataDamaged:
    case Kind::DataEndEarly:
    case Kind::DataGoOnPastEnd:
    case Kind::DataEndElsewhere:
    case Kind::ReadFailed: return UnpackIssueGroup::Damaged;
    case Kind::FolderNotMade:
    case Kind::TargetNotOpened:
    case Kind::FileNotCreated:
    case Kind::WriteFailed:
    case Kind::FileNotNamed:
    case Kind::NameHasNul:
    case Kind::NameNotGbk:
    case Kind::NameTooLong:
    case Kind::NameEmpty:
    case Kind::NameLeadsOut:
    case Kind::NameHasDot:
    case Kind::NameHasColon:
    case Kind::NamePartTooLong:
    case Kind::NameIsDeviceName:
    case Kind::NameEndsInDotOrSpace:
    case Kind::NameHasForbiddenCharacter:
    // Running out of memory says nothing about the packed data, so it is grouped with the limit
    // below and not with the damaged entries.
    case Kind::OutOfMemory:
    case Kind::DictionaryOverLimit: return UnpackIssueGroup::PassedOver;
    case Kind::NameEscaped: return UnpackIssueGroup::Renamed;
    case Kind::LeftUntouched: return UnpackIssueGroup::LeftUntouched;
    case Kind::Cancelled:
    case Kind::JobFailed: return UnpackIssueGroup::Stopped;
    }
    return UnpackIssueGroup::Damaged;
}

namespace {

// Rounded up: "needs 4096 MiB" for a dictionary of 2^32 - 1 bytes.
std::string SizeText(uint64_t bytes)
{
    // Adding one less than the unit before the shift rounds up: 1048577 bytes become 2 MiB, not 1.
    // The unit is chosen before rounding, so 1048575 bytes read "1024 KiB".
    if (bytes >= (1u << 20)) return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
    if (bytes >= (1u << 10)) return std::to_string((bytes + (1u << 10) - 1) >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// detail: the bytes needed and the limit, separated by a space.
std::string DictionaryOverLimitText(const std::string& detail)
{
    uint64_t needed = 0;
    uint64_t limit = 0;
    // Both numbers must parse; an empty or malformed detail gives the general sentence instead of
    // zeros. "4294967295 1073741824" gives a need of 4096 MiB and a limit of 1024 MiB.
    if (std::sscanf(detail.c_str(), "%" SCNu64 " %" SCNu64, &needed, &limit) != 2) return "its dictionary is too large";
    return "its dictionary needs " + SizeText(needed) + " of memory, more than the limit of " + SizeText(limit) +
           " (zub --memory-limit SIZE)";
}

} // namespace

// Most texts say "its" and leave the subject out, so the caller has to show the archive or entry
// name beside them.
std::string DescribeUnpackIssue(const UnpackIssue& issue)
{
    using Kind = UnpackIssueKind;
    const std::string& detail = issue.detail;
    switch (issue.kind) {
    case Kind::CannotOpenArchive: return "cannot be opened: " + detail;
    case Kind::NotAnArchive: return "not an archive (no signature)";
    case Kind::HeaderNotRead: return "its header could not be read: " + detail;
    case Kind::HeaderEndsEarly: return "the archive ends inside its header";
    case Kind::ArchiveEndsEarly:
        // The detail is optional for this kind, so the brackets are added only when there is
        // something to put in them.
        return "the archive ends before its end marker" + (detail.empty() ? "" : " (" + detail + ")");
    case Kind::ArchiveEndsInData: return "the archive ends inside the packed data of " + detail;
    case Kind::UnknownRecordKind: return "a record of unknown kind " + detail;
    case Kind::BadProperties: return "its LZMA properties are not valid";
    case Kind::OutOfMemory: return "not enough memory for its dictionary";
    case Kind::DataDamaged: return "its packed data are damaged";
    case Kind::DataEndEarly: return "its packed data end before the file is complete";
    case Kind::DataGoOnPastEnd: return "its packed data go on after the end of the file";
    case Kind::DataEndElsewhere: return "its packed data do not end where the file ends";
    case Kind::ReadFailed: return "its packed data could not be read: " + detail;
    case Kind::FolderNotMade:
        // An empty entry means the folder made for the archive itself. The parentheses matter:
        // without them the detail would be appended to the second wording only.
        return (issue.entry.empty() ? "the folder named after it cannot be made: " : "its folder cannot be made: ") +
               detail;
    case Kind::TargetNotOpened: return "the folder it is extracted into cannot be opened: " + detail;
    case Kind::FileNotCreated: return "it cannot be created: " + detail;
    case Kind::WriteFailed: return "it could not be written: " + detail;
    case Kind::FileNotNamed: return "it cannot be given its name: " + detail;
    case Kind::NameHasNul: return "its name holds a NUL byte";
    case Kind::NameNotGbk: return "its name is not valid GBK text";
    // The number comes from the format's own constant, so the message follows it if the limit
    // changes.
    case Kind::NameTooLong: return "its name is longer than " + std::to_string(archive::kMaxNameBytes) + " bytes";
    case Kind::NameEmpty: return "its name is empty";
    case Kind::NameLeadsOut: return "its name leads out of the destination folder (a \"..\" component)";
    case Kind::NameHasDot: return "its name has a \".\" component";
    case Kind::NameHasColon: return "its name holds a colon (a drive letter or a stream name)";
    case Kind::NamePartTooLong: return "a part of its name is longer than " + std::to_string(platform::MaxNameBytes()) + " bytes";
    case Kind::NameIsDeviceName: return "its name is a device's on Windows (CON, NUL, COM1 ...)";
    case Kind::NameEndsInDotOrSpace: return "its name ends in a dot or a space, which Windows drops";
    case Kind::NameHasForbiddenCharacter:
        return "its name holds a character Windows does not allow (< > \" | ? * or a control character)";
    case Kind::DictionaryOverLimit: return DictionaryOverLimitText(detail);
    case Kind::NameEscaped:
        // Escaping the percent sign as well keeps a literal "%41" in a name, written "%2541",
        // distinct from an escaped byte.
        return "its name is not valid GBK text; extracted as " + detail + " (each other byte as %XX, % as %25)";
    case Kind::LeftUntouched: return "exists already; left as it was";
    case Kind::Cancelled: return "stopped by the user";
    case Kind::JobFailed: return "the job stopped: " + detail;
    }
    return detail;
}

// Returns copies, scanning the whole list on each call. Issues counted only in issuesNotListed
// cannot appear, so the size of the returned list may be below the number that occurred.
std::vector<UnpackIssue> UnpackResult::Of(UnpackIssueGroup group) const
{
    std::vector<UnpackIssue> found;
    for (const UnpackIssue& issue : issues)
        if (GroupOf(issue.kind) == group) found.push_back(issue);
    return found;
}

} // namespace zubri
