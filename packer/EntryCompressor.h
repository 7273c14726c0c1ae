// Compresses one input file into the property bytes and packed data of its file record.
#pragma once

#include "archive/ArchiveFormat.h"
#include "packer/matchfinder/ProcessorBudget.h"
#include "platform/Platform.h"

#include <array>
#include <cstdint>
#include <string>

namespace zubri {

// Dictionary size for a file of this size: the smallest 2^n or 3*2^(n-1) (n >= 10) that holds it,
// at least 64 KiB and at most 16 MiB.
uint32_t ChooseDictionarySize(uint64_t size);

struct CompressOutcome {
    enum class Status { Ok, ReadError, WriteError, OutOfMemory, Stopped, EncoderError };
    Status status = Status::Ok;
    uint64_t bytesEncoded = 0;   // input bytes the packed data decodes to
    std::string error;           // what went wrong, for the user
};

// Files from this size on get our match finder and may get its helper thread. Below it the SDK's own
// finder packs faster (measured on many small files: our finder's set-up and prefetching cost more
// than they save there) and a thread would cost more than it saves.
inline constexpr uint64_t kOurMatchFinderMinimumSize = 1u << 20;

// Where an encoder's output and progress go.
class IEncodeTarget {
public:
    virtual ~IEncodeTarget() = default;
    // The 5 property bytes, before any packed data.
    virtual void OnProperties(const std::array<uint8_t, archive::kPropertiesSize>& properties) = 0;
    // A piece of packed data; false when it could not be stored (encoding stops).
    virtual bool OnPacked(const void* data, size_t size) = 0;
    // After every encoder block, the last included, with the input bytes encoded so far;
    // false stops the encoding.
    virtual bool OnEncoded(uint64_t inputBytes) = 0;
};

// Gives back the memory of freed encoders kept for the next ones (before an encoder that ran out of
// memory is retried alone).
void ReleaseCachedEncoderMemory();

// Tests: encoders fail to allocate (as when memory runs out) where all of them together would hold
// more than `bytes` (0: no limit); the peak they held since this call.
void SetEncoderMemoryLimitForTesting(uint64_t bytes);
uint64_t EncoderMemoryPeakForTesting();

// Encodes exactly `size` bytes of `input` from its current position (fewer when the file ends early:
// bytesEncoded tells) as a raw LZMA stream without end marker, with a dictionary chosen from `size`.
// A file of at least kOurMatchFinderMinimumSize gets our match finder; with `processors` also its helper
// thread, which runs whenever one of those processors is idle (the caller holds one for the encoder
// itself); otherwise the finder runs on the encoder's thread with no helper thread and no record blocks.
// A smaller file gets the SDK's finder. The bytes are the same either way. The helper thread has ended
// when this returns.
CompressOutcome EncodeEntry(platform::File& input, uint64_t size, IEncodeTarget& target,
                            ProcessorBudget* processors = nullptr);

} // namespace zubri
