// The reading side of an archive: a buffered front-to-back reader over an open file or a block of
// memory, and the record reader built on it.
#pragma once

#include "archive/ArchiveFormat.h"
#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zubri {

class ArchiveInput {
public:
    // Reads the file from its current position; the file must stay open while this reader is used.
    explicit ArchiveInput(platform::File& file);
    // Reads the bytes, which must outlive this reader.
    ArchiveInput(const uint8_t* data, size_t size);
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    // Reads size bytes; returns fewer only when the archive ends or a read fails first.
    size_t Read(void* buffer, size_t size);
    // Reads exactly size bytes; false when the archive ends (or a read fails) first.
    bool ReadExact(void* buffer, size_t size);
    // Moves past size bytes without reading them where it can; false when the archive ends first.
    bool Skip(uint64_t size);
    // Bytes consumed from the start of the reader.
    uint64_t Position() const { return position_; }
    // Text of the last read error, empty when there was none.
    const std::string& Error() const { return error_; }

private:
    // One step of Read: what the buffer holds, or one read of the source.
    size_t ReadSome(void* buffer, size_t size);
    size_t FillBuffer();
    int64_t ReadSource(uint8_t* buffer, size_t size);

    platform::File* file_ = nullptr;
    const uint8_t* memory_ = nullptr;
    size_t memorySize_ = 0;
    std::vector<uint8_t> buffer_;
    size_t bufferStart_ = 0;   // next unread byte in buffer_
    size_t bufferEnd_ = 0;     // end of the valid bytes in buffer_
    uint64_t position_ = 0;
    std::string error_;
};

// One entry record as stored: the raw name bytes, the kind and, for a file, its fixed fields.
struct EntryRecord {
    std::string name;
    uint8_t kind = 0;
    archive::FileRecordFields fields;   // files only
    uint64_t dataStart = 0;             // reader position of the packed data (files only)
};

enum class RecordStatus {
    Entry,         // a folder or file record was read; a file's packed data come next
    End,           // the end marker
    Truncated,     // the archive ends inside a record or before its end marker
    UnknownKind,   // a kind other than folder or file: nothing tells how the record continues
};

// Reads the next record up to a file's packed data.
RecordStatus ReadEntryRecord(ArchiveInput& input, EntryRecord& record);

} // namespace zubri
