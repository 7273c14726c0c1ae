// Lists an archive: its header and every record, without decoding anything (zub list).
#pragma once

#include "archive/ArchiveFormat.h"
#include "unpacker/ArchiveInput.h"

#include <functional>
#include <string>

namespace zubri {

struct CArchiveListing {
    enum class Status { Complete, CannotOpen, NotArchive, Damaged };
    Status status = Status::Complete;
    archive::ArchiveHeader header;   // valid unless CannotOpen or NotArchive
    std::string problem;             // why the listing is not complete
};

// Called for every record in archive order; a file record's packed data are skipped afterwards.
using EntryVisitor = std::function<void(const CEntryRecord&)>;

CArchiveListing ListArchive(const std::string& archivePath, const EntryVisitor& onEntry);
CArchiveListing ListArchiveFrom(CArchiveInput& input, const EntryVisitor& onEntry);

} // namespace zubri
