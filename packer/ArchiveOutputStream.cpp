/*
 * Writes an archive through a memory buffer that stands for the file bytes from base_ on. Seeks
 * and overwrites inside that range touch memory alone; moving outside it writes the buffer out
 * first. The first error stays until the next Create or Attach, and writes do nothing meanwhile.
 * Callers learn the final result from Finish, since Close and the destructor report none.
 */
#include "packer/ArchiveOutputStream.h"

#include <algorithm>
#include <cstring>

namespace zubri {
namespace {
constexpr size_t kBufferCapacity = 1u << 20;
}

ArchiveOutputStream::ArchiveOutputStream()
{
    buffer_.reserve(kBufferCapacity);
}

ArchiveOutputStream::~ArchiveOutputStream()
{
    Close();
}

bool ArchiveOutputStream::Create(const std::string& path)
{
    Close();
    processedSize = 0;
    auto created = platform::CreateNew(path);
    if (!created.file.IsOpen()) {
        error_ = created.error.text;
        return false;
    }
    Attach(std::move(created.file));
    return true;
}

void ArchiveOutputStream::Attach(platform::File file)
{
    Close();
    file_ = std::move(file);
    buffer_.clear();
    base_ = 0;
    cursor_ = 0;
    error_.clear();
    processedSize = 0;
}

void ArchiveOutputStream::Fail(const std::string& what)
{
    if (error_.empty()) error_ = what;
}

void ArchiveOutputStream::Flush()
{
    if (!buffer_.empty() && !Failed() && !file_.WriteAt(buffer_.data(), buffer_.size(), base_))
        Fail(platform::LastError().text);
    // The whole buffer was written, but the position moves just to the cursor: with base_ 0, 100
    // bytes buffered and a seek back to 10, base_ becomes 10.
    base_ += cursor_;
    buffer_.clear();
    cursor_ = 0;
}

void ArchiveOutputStream::Write(const void* data, size_t count)
{
    if (Failed() || !file_.IsOpen()) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (count >= kBufferCapacity) {
        // Pending bytes go out first, which also makes base_ the current position for the direct
        // write.
        Flush();
        if (!Failed() && !file_.WriteAt(bytes, count, base_)) Fail(platform::LastError().text);
        base_ += count;
        return;
    }
    if (cursor_ + count > kBufferCapacity) Flush();
    // Grows only past the end, so overwriting an earlier field keeps the bytes after it.
    if (cursor_ + count > buffer_.size()) buffer_.resize(cursor_ + count);
    std::memcpy(buffer_.data() + cursor_, bytes, count);
    cursor_ += count;
}

bool ArchiveOutputStream::WriteCounted(const void* data, size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0 && !Failed()) {
        const size_t piece = std::min(count, kMaxPiece);
        Write(bytes, piece);
        if (Failed()) break;
        processedSize += piece;
        bytes += piece;
        count -= piece;
    }
    return !Failed();
}

void ArchiveOutputStream::SeekTo(uint64_t position)
{
    if (position >= base_ && position <= base_ + buffer_.size()) {
        cursor_ = static_cast<size_t>(position - base_);
        return;
    }
    Flush();
    base_ = position;
}

void ArchiveOutputStream::TruncateAt(uint64_t position)
{
    if (position >= base_ && position <= base_ + buffer_.size()) {
        buffer_.resize(static_cast<size_t>(position - base_));
        cursor_ = buffer_.size();
    } else {
        Flush();
        base_ = position;
    }
    // For a cut inside the buffer this is base_: the kept bytes are still in memory and follow
    // with the next flush.
    if (!Failed() && file_.IsOpen() && !file_.Truncate(std::min(position, base_)))
        Fail(platform::LastError().text);
}

bool ArchiveOutputStream::Finish()
{
    if (!file_.IsOpen()) return false;
    Flush();
    if (!Failed() && !file_.Sync()) Fail(platform::LastError().text);
    if (!file_.Close()) Fail(platform::LastError().text);
    return !Failed();
}

void ArchiveOutputStream::Close()
{
    if (!file_.IsOpen()) return;
    Flush();
    file_.Close();
}

} // namespace zubri
