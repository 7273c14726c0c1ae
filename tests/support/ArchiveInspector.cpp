/*
 * Reads archive bytes back into a header and records so that tests can check them field by field.
 * InspectArchive walks the bytes front to back with one offset, checking that enough bytes remain
 * before each read. InspectArchiveFile feeds it a file loaded by ReadWholeFile, and DecodeAll then
 * unpacks the resulting records through RawLzmaDecode. Malformed input is reported as a non-fatal
 * GoogleTest failure, so the calling test keeps running and must check the returned optional.
 */
#include "tests/support/ArchiveInspector.h"

#include "platform/Platform.h"
#include "tests/support/RawLzma.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zubri::testing {

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    platform::OpenResult opened = platform::OpenForReading(path);
    uint8_t buffer[1 << 16];
    // The open check comes first in the condition, so a file that cannot be opened yields an empty
    // vector. A read error ends the loop like end of file, keeping the bytes read so far.
    for (int64_t n; opened.file.IsOpen() && (n = opened.file.Read(buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps Windows from turning each 0x0A byte into two bytes.
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<InspectedArchive> InspectArchive(const std::vector<uint8_t>& bytes)
{
    InspectedArchive archive;
    size_t at = 0;
    auto need = [&](size_t count, const char* what) {
        // Subtracting cannot wrap because the offset never passes the end, whereas adding a huge
        // count from a damaged record to the offset could.
        if (bytes.size() - at >= count) return true;
        ADD_FAILURE() << "archive ends inside " << what << " at offset " << at;
        return false;
    };
    if (!need(archive::kHeaderSize, "the header")) return std::nullopt;
    if (!archive::DecodeHeaderIds(bytes.data(), archive.header)) {
        ADD_FAILURE() << "no signature";
        return std::nullopt;
    }
    archive.header.total = archive::LoadLE<uint64_t>(bytes.data() + archive::kHeaderIdsSize);
    at = archive::kHeaderSize;
    for (;;) {
        if (!need(2, "a name length")) return std::nullopt;
        const uint16_t length = archive::LoadLE<uint16_t>(bytes.data() + at);
        at += 2;
        // The end marker stands where a name length would, so it must be tested before the value
        // is used as a length.
        if (length == archive::kEndMarker) break;
        // The extra byte is the kind that follows the name: a 5-byte name needs 6 bytes here.
        if (!need(length + 1u, "a name")) return std::nullopt;
        InspectedRecord record;
        record.name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        record.kind = bytes[at++];
        if (record.kind == archive::kKindFile) {
            if (!need(archive::kFileFieldsSize, "file fields")) return std::nullopt;
            record.fields = archive::DecodeFileRecordFields(bytes.data() + at);
            at += archive::kFileFieldsSize;
            // The packed size comes from the archive itself, so it is checked before the iterators
            // below are formed from it.
            if (!need(record.fields.packedSize, "packed data")) return std::nullopt;
            record.packed.assign(bytes.begin() + at, bytes.begin() + at + record.fields.packedSize);
            at += record.fields.packedSize;
        } else if (record.kind != archive::kKindFolder) {
            ADD_FAILURE() << "unknown kind " << int(record.kind);
            return std::nullopt;
        }
        archive.records.push_back(std::move(record));
    }
    if (at != bytes.size()) {
        ADD_FAILURE() << (bytes.size() - at) << " bytes after the end marker";
        return std::nullopt;
    }
    return archive;
}

std::optional<InspectedArchive> InspectArchiveFile(const std::string& path)
{
    return InspectArchive(ReadWholeFile(path));
}

std::vector<std::vector<uint8_t>> DecodeAll(const InspectedArchive& archive)
{
    std::vector<std::vector<uint8_t>> contents;
    for (const InspectedRecord& record : archive.records) {
        if (record.kind != archive::kKindFile) {
            contents.emplace_back();
            continue;
        }
        auto decoded = RawLzmaDecode(record.fields.properties, record.packed, record.fields.unpackedSize);
        EXPECT_TRUE(decoded.has_value()) << "record " << record.name << " does not decode";
        // A failed decode still adds an empty entry, which keeps contents and records aligned by
        // index.
        contents.push_back(decoded.value_or(std::vector<uint8_t>{}));
    }
    return contents;
}

} // namespace zubri::testing
