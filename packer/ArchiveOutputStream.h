// The archive output stream: create-new, plain and counted writes, 64-bit position and seek.
// Writes are buffered; the first failure is kept and every later write is refused, so a full disk
// stops the archive instead of being ignored.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zubri {

class ArchiveOutputStream {
public:
    ArchiveOutputStream();
    virtual ~ArchiveOutputStream();
    ArchiveOutputStream(const ArchiveOutputStream&) = delete;
    ArchiveOutputStream& operator=(const ArchiveOutputStream&) = delete;

    // Creates the file only if no file of that name exists. Resets processedSize.
    bool Create(const std::string& path);
    // Takes over a file opened for writing elsewhere (a temporary archive).
    void Attach(platform::File file);

    // A plain write of archive fields.
    void Write(const void* data, size_t count);
    // Packed data: written in pieces of at most 4 MiB, each counted in processedSize.
    // Returns false when the bytes could not all be written.
    bool WriteCounted(const void* data, size_t count);

    uint64_t GetPosition() const { return base_ + cursor_; }
    void SeekTo(uint64_t position);
    // Cuts the file at the position (dropping a record) and continues writing there.
    void TruncateAt(uint64_t position);

    // Flushes, syncs to disk and closes. False when anything failed since Create.
    bool Finish();
    void Close();

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    platform::PathInfo Info() const { return file_.Info(); }

    uint64_t processedSize = 0;

    static constexpr size_t kMaxPiece = 4u << 20;

private:
    void Flush();
    void Fail(const std::string& what);

    platform::File file_;
    std::vector<uint8_t> buffer_;   // pending bytes for file offsets [base_, base_ + buffer_.size())
    uint64_t base_ = 0;
    size_t cursor_ = 0;             // write position inside buffer_
    std::string error_;
};

} // namespace zubri
