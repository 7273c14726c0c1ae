// The entry decoder: decodes the packed data of one file entry (a raw LZMA1 stream without its own
// header) from the archive into an output, with the LZMA SDK's LzmaDec. It reads the packed data in
// pieces of at most 1 MiB, takes the output straight out of the decoder's dictionary in steps of at
// most 4 MiB, and reports the bytes produced after every step.
#pragma once

#include "unpacker/ArchiveInput.h"

#include <lzma/LzmaDec.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zubri {

// Result codes, with the values of the standard Windows codes of the same names.
using HResult = int32_t;
inline constexpr HResult kS_OK = 0;
inline constexpr HResult kS_FALSE = 1;                                        // damaged or incomplete entry
inline constexpr HResult kE_NOTIMPL = static_cast<HResult>(0x80004001u);      // properties not supported
inline constexpr HResult kE_ABORT = static_cast<HResult>(0x80004004u);        // stopped by the progress target
inline constexpr HResult kE_FAIL = static_cast<HResult>(0x80004005u);         // the output could not be written
inline constexpr HResult kE_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kE_INVALIDARG = static_cast<HResult>(0x80070057u);   // no properties set

// Where the decoded bytes go.
class IDecodeOutput {
public:
    virtual ~IDecodeOutput() = default;
    // Writes all bytes; false when they could not be written.
    virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// Where an entry's packed data are read from: the archive's own reader, or a reader of its own.
class IPackedInput {
public:
    virtual ~IPackedInput() = default;
    // Reads up to size bytes; returns the count, 0 at the end or after a read error.
    virtual size_t Read(void* buffer, size_t size) = 0;
    // Text of the last read error, empty when there was none.
    virtual const std::string& Error() const = 0;
};

// The archive's own reader, from its current position.
class ArchiveReader final : public IPackedInput {
public:
    explicit ArchiveReader(CArchiveInput& archive);
    size_t Read(void* buffer, size_t size) override;
    const std::string& Error() const override;

private:
    CArchiveInput& archive_;
};

// Told the bytes the entry has produced after every step.
class IDecodeProgress {
public:
    virtual ~IDecodeProgress() = default;
    // false asks the decoder to stop after this step.
    virtual bool OnDecodeProgress(uint64_t bytesProduced) = 0;
};

// Why an entry did not decode, for the user.
enum class DecodeProblem {
    None,
    Properties,      // the property bytes are not valid LZMA properties
    OutOfMemory,     // the dictionary or the buffers could not be allocated
    OverMemoryLimit, // the dictionary would need more memory than the limit allows
    BadData,         // the LZMA decoder found the data damaged
    DataTooShort,    // the packed data end before the unpacked size is produced
    DataTooLong,     // packed bytes are left over after the unpacked size was produced
    NotFinished,     // the stream does not end cleanly where the unpacked size is reached
    WriteFailed,     // the output rejected a write
    Stopped,         // the progress target asked to stop
};
std::string DecodeProblemText(DecodeProblem problem);

class CDecoder1 final {
public:
    static constexpr uint32_t kInputBufferSize = 1u << 20;   // 1 MiB
    static constexpr uint32_t kOutputStep = 4u << 20;        // 4 MiB

    CDecoder1();
    ~CDecoder1();
    CDecoder1(const CDecoder1&) = delete;
    CDecoder1& operator=(const CDecoder1&) = delete;

    // Decodes the property bytes and allocates the decoder's tables, its dictionary and the input
    // buffer. The dictionary is never larger than an entry of unpackedSize bytes can use (at least
    // 4 KiB): a stream of that size never reaches further back. A dictionary larger than the memory
    // limit is refused (E_OUTOFMEMORY, problem OverMemoryLimit) before anything is allocated. S_OK,
    // or E_NOTIMPL for properties LzmaDec does not support, E_OUTOFMEMORY, E_INVALIDARG or E_FAIL.
    HResult SetProperties(const uint8_t* properties, uint32_t size, uint64_t unpackedSize);

    // Decodes one entry: reads at most packedSize bytes from the archive (usually all of them) and
    // writes exactly unpackedSize bytes to output (none when output is null). S_OK only when the
    // stream produced the unpacked size and ended cleanly there with all its packed bytes consumed,
    // either without an end marker or with one. Otherwise S_FALSE (damaged data), E_FAIL (a write
    // failed), E_ABORT (stopped by progress), E_INVALIDARG (no properties set: nothing is read).
    // The archive may be left anywhere within the packed data: callers skip to its end.
    HResult Decode(IPackedInput& archive, IDecodeOutput* output, uint64_t packedSize, uint64_t unpackedSize,
                   IDecodeProgress* progress);
    HResult Decode(CArchiveInput& archive, IDecodeOutput* output, uint64_t packedSize, uint64_t unpackedSize,
                   IDecodeProgress* progress);

    DecodeProblem Problem() const { return problem_; }
    // The dictionary the last properties asked for, after the cap by the unpacked size.
    uint64_t DictionaryNeeded() const { return dictionaryNeeded_; }

    // The largest dictionary an entry may have, for every decoder of the process: sixteen times the
    // largest the packer writes. zub can change it; the windows keep it.
    static constexpr uint64_t kDefaultMemoryLimit = 256u << 20;
    static void SetMemoryLimit(uint64_t bytes);
    static uint64_t MemoryLimit();
    size_t DictionarySize() const { return state_.dicBufSize; }
    uint64_t BytesProduced() const { return bytesProduced_; }
    uint64_t PackedBytesRead() const { return packedRead_; }

private:
    void ComputeStepEnd();
    bool FlushOutput(IDecodeOutput* output);
    bool RefillInput(IPackedInput& archive);
    HResult CheckEnd(IPackedInput& archive, ELzmaStatus status);
    HResult Fail(DecodeProblem problem, HResult code);

    std::unique_ptr<uint8_t[]> inputBuffer_;
    uint32_t inputPosition_ = 0;
    uint32_t inputValid_ = 0;
    CLzmaDec state_{};
    uint64_t unpackedSize_ = 0;
    uint64_t bytesProduced_ = 0;
    uint32_t allocatedInputSize_ = 0;
    uint32_t requestedInputSize_ = kInputBufferSize;
    uint32_t outputStep_ = kOutputStep;
    size_t writePosition_ = 0;
    size_t stepEnd_ = 0;
    uint64_t packedLeft_ = 0;
    uint64_t packedRead_ = 0;
    DecodeProblem problem_ = DecodeProblem::None;
    uint64_t dictionaryNeeded_ = 0;
};

} // namespace zubri
