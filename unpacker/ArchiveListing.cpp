/*
 * Walks an archive from front to back, passing the header and then each record to the visitor as
 * soon as it has been read. The path version opens the file and wraps it in a reader; the reader
 * version does the walking and moves past packed data. The walk stops at the end marker or at the
 * first problem, so a listing that ends as Damaged may already have reported entries.
 */
#include "unpacker/ArchiveListing.h"

#include "unpacker/EntryPath.h"

#include <limits>

namespace zubri {

ArchiveListing ListArchive(const std::string& archivePath, const ListVisitor& visitor)
{
    auto opened = platform::OpenForReading(archivePath);
    if (!opened.file.IsOpen()) {
        ArchiveListing listing;
        listing.status = ArchiveListing::Status::CannotOpen;
        listing.problem = {{}, UnpackIssueKind::CannotOpenArchive, opened.error.text};
        return listing;
    }
    ArchiveInput input(opened.file);
    return ListArchiveFrom(input, visitor);
}

ArchiveListing ListArchiveFrom(ArchiveInput& input, const ListVisitor& visitor)
{
    ArchiveListing listing;
    uint8_t header[archive::kHeaderSize];
    // The signature is read by itself first, so a three-byte text file is reported as NotArchive
    // and not as a damaged archive.
    const size_t n = input.Read(header, archive::kSignature.size());
    // The reader's error text is empty when the data simply ran out, which tells a failed read
    // from a short file.
    if (n != archive::kSignature.size() && !input.Error().empty()) {
        listing.status = ArchiveListing::Status::CannotOpen;
        listing.problem = {{}, UnpackIssueKind::HeaderNotRead, input.Error()};
        return listing;
    }
    if (n != archive::kSignature.size() || !archive::DecodeHeaderIds(header, listing.header)) {
        listing.status = ArchiveListing::Status::NotArchive;
        listing.problem = {{}, UnpackIssueKind::NotAnArchive, {}};
        return listing;
    }
    if (!input.ReadExact(header + n, sizeof header - n)) {
        const bool readFailed = !input.Error().empty();
        listing.status = readFailed ? ArchiveListing::Status::CannotOpen : ArchiveListing::Status::Damaged;
        listing.problem = readFailed ? UnpackIssue{{}, UnpackIssueKind::HeaderNotRead, input.Error()}
                                     : UnpackIssue{{}, UnpackIssueKind::HeaderEndsEarly, {}};
        return listing;
    }
    archive::DecodeHeaderIds(header, listing.header);
    listing.header.total = archive::LoadLE<uint64_t>(header + archive::kHeaderIdsSize);
    if (visitor.onHeader) visitor.onHeader(listing.header);

    // One record is reused for the whole walk, so a visitor that wants to keep an entry must copy
    // it during the call.
    EntryRecord record;
    for (;;) {
        const RecordStatus status = ReadEntryRecord(input, record);
        if (status == RecordStatus::End) return listing;
        if (status != RecordStatus::Entry) {
            listing.status = ArchiveListing::Status::Damaged;
            listing.problem = status == RecordStatus::UnknownKind
                                  ? UnpackIssue{{}, UnpackIssueKind::UnknownRecordKind, std::to_string(record.kind)}
                                  : UnpackIssue{{}, UnpackIssueKind::ArchiveEndsEarly, input.Error()};
            return listing;
        }
        if (visitor.onEntry) visitor.onEntry(record);
        if (record.kind != archive::kKindFile) continue;
        const uint64_t packedSize = record.fields.packedSize;
        // Skip returns false when fewer bytes remain than asked: with a packed size of 500 and 200
        // bytes left, the listing ends here under this entry's name, after the visitor has already
        // seen the entry.
        if (packedSize == std::numeric_limits<uint64_t>::max() || !input.Skip(packedSize)) {
            listing.status = ArchiveListing::Status::Damaged;
            listing.problem = {{}, UnpackIssueKind::ArchiveEndsInData, DisplayEntryName(record.name)};
            return listing;
        }
    }
}

} // namespace zubri
