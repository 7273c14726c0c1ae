#include "unpacker/ArchiveInput.h"

#include <algorithm>
#include <cstring>

namespace zubri {
namespace {

// Large enough that record fields rarely need a read of their own; the decoder's 1 MiB reads of
// packed data bypass it.
constexpr size_t kBufferSize = 64 * 1024;

} // namespace

ArchiveInput::ArchiveInput(platform::File& file) : file_(&file), buffer_(kBufferSize) {}

ArchiveInput::ArchiveInput(const uint8_t* data, size_t size) : memory_(data), memorySize_(size) {}

int64_t ArchiveInput::ReadSource(uint8_t* buffer, size_t size)
{
    if (file_ == nullptr) {
        const uint64_t left = memorySize_ - position_ - (bufferEnd_ - bufferStart_);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, left));
        std::memcpy(buffer, memory_ + (memorySize_ - left), n);
        return static_cast<int64_t>(n);
    }
    const int64_t n = file_->Read(buffer, size);
    if (n < 0) error_ = platform::LastError().text;
    return n;
}

size_t ArchiveInput::FillBuffer()
{
    bufferStart_ = 0;
    bufferEnd_ = 0;
    const int64_t n = ReadSource(buffer_.data(), buffer_.size());
    if (n > 0) bufferEnd_ = static_cast<size_t>(n);
    return bufferEnd_;
}

size_t ArchiveInput::Read(void* buffer, size_t size)
{
    // A read that the buffer only partly answers goes on at the source: callers (the decoder's end
    // check among them) take a short count for the end of the archive.
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        const size_t n = ReadSome(out + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

size_t ArchiveInput::ReadSome(void* buffer, size_t size)
{
    if (size == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (bufferStart_ == bufferEnd_) {
        // Large reads from an empty buffer go straight to the caller's memory; memory is never buffered.
        if (file_ == nullptr || size >= buffer_.size()) {
            const int64_t n = ReadSource(out, size);
            if (n <= 0) return 0;
            position_ += static_cast<uint64_t>(n);
            return static_cast<size_t>(n);
        }
        if (FillBuffer() == 0) return 0;
    }
    const size_t n = std::min(size, bufferEnd_ - bufferStart_);
    std::memcpy(out, buffer_.data() + bufferStart_, n);
    bufferStart_ += n;
    position_ += n;
    return n;
}

bool ArchiveInput::ReadExact(void* buffer, size_t size)
{
    return Read(buffer, size) == size;
}

bool ArchiveInput::Skip(uint64_t size)
{
    const size_t buffered = std::min<uint64_t>(size, bufferEnd_ - bufferStart_);
    bufferStart_ += buffered;
    position_ += buffered;
    size -= buffered;
    if (size == 0) return true;

    if (file_ == nullptr) {
        const uint64_t left = memorySize_ - position_;
        const uint64_t n = std::min(size, left);
        position_ += n;
        return n == size;
    }
    // A regular file: seek, but never past its end, so that the position stays true.
    const std::optional<uint64_t> here = file_->Position();
    const uint64_t fileSize = file_->Info().size;
    if (!here) {
        error_ = platform::LastError().text;
        return false;
    }
    const uint64_t left = fileSize > *here ? fileSize - *here : 0;
    const uint64_t n = std::min(size, left);
    if (!file_->SeekTo(*here + n)) {
        error_ = platform::LastError().text;
        return false;
    }
    position_ += n;
    return n == size;
}

RecordStatus ReadEntryRecord(ArchiveInput& input, EntryRecord& record)
{
    uint8_t number[2];
    if (!input.ReadExact(number, sizeof number)) return RecordStatus::Truncated;
    const uint16_t nameLength = archive::LoadLE<uint16_t>(number);
    if (nameLength == archive::kEndMarker) return RecordStatus::End;
    record.name.resize(nameLength);
    if (!input.ReadExact(record.name.data(), nameLength)) return RecordStatus::Truncated;
    if (!input.ReadExact(&record.kind, 1)) return RecordStatus::Truncated;
    record.fields = {};
    if (record.kind == archive::kKindFolder) return RecordStatus::Entry;
    if (record.kind != archive::kKindFile) return RecordStatus::UnknownKind;
    uint8_t fields[archive::kFileFieldsSize];
    if (!input.ReadExact(fields, sizeof fields)) return RecordStatus::Truncated;
    record.fields = archive::DecodeFileRecordFields(fields);
    record.dataStart = input.Position();
    return RecordStatus::Entry;
}

} // namespace zubri
