// Lists an archive: its header and every record, without decoding anything (zub list).
#pragma once

#include "archive/ArchiveFormat.h"
#include "unpacker/ArchiveInput.h"
#include "unpacker/UnpackJob.h"

#include <functional>
#include <string>

namespace zubri {

struct ArchiveListing {
    enum class Status { Complete, CannotOpen, NotArchive, Damaged };
    Status status = Status::Complete;
    archive::ArchiveHeader header;   // valid unless CannotOpen or NotArchive
    UnpackIssue problem;            // why the listing is not complete (archive left empty)
};

// Called with the whole header once it is read, then for every record in archive order (a file
// record's packed data are skipped afterwards).
struct ListVisitor {
    std::function<void(const archive::ArchiveHeader&)> onHeader;
    std::function<void(const EntryRecord&)> onEntry;
};

ArchiveListing ListArchive(const std::string& archivePath, const ListVisitor& visitor);
ArchiveListing ListArchiveFrom(ArchiveInput& input, const ListVisitor& visitor);

} // namespace zubri
