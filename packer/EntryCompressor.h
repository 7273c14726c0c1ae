// Compresses one input file into the property bytes and packed data of its file record.
#pragma once

#include "packer/MyOutFileStream.h"
#include "packer/PackJob.h"
#include "platform/Platform.h"

#include <cstdint>
#include <string>

namespace zubri {

// Dictionary size for a file of this size: the smallest 2^n or 3*2^(n-1) (n >= 10) that holds it,
// at least 64 KiB and at most 16 MiB.
uint32_t ChooseDictionarySize(uint64_t size);

struct CompressOutcome {
    enum class Status { Ok, ReadError, WriteError, OutOfMemory, EncoderError };
    Status status = Status::Ok;
    uint64_t bytesEncoded = 0;   // input bytes the packed data decodes to
    std::string error;           // what went wrong, for the user
};

// Writes the 5 property bytes and the packed data of exactly `size` bytes of `input` (fewer when the
// file ends early: bytesEncoded tells) after the current position of `stream`; processedSize holds
// the packed size afterwards. Reports progress to the job after every encoder block, the last included.
CompressOutcome CompressEntry(CPackJob& job, CMyOutFileStream& stream, platform::File& input, uint64_t size);

} // namespace zubri
