// The entry decoder: decodes the packed data of one file entry (a raw LZMA1 stream without its own
// header) from the archive into an output, with the LZMA SDK's LzmaDec. It reads the packed data in
// pieces of at most 1 MiB, takes the output straight out of the decoder's dictionary in steps of at
// most 4 MiB, and reports the bytes produced after every step. Asked to, it leaves the reading and
// writing of a large entry to a thread of its own (see Decode), so that its own thread only decodes.
#pragma once

#include "unpacker/ArchiveInput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zubri {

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
    explicit ArchiveReader(ArchiveInput& archive);
    size_t Read(void* buffer, size_t size) override;
    const std::string& Error() const override;

private:
    ArchiveInput& archive_;
};

// Told the bytes the entry has produced after every step.
class IDecodeProgress {
public:
    virtual ~IDecodeProgress() = default;
    // false asks the decoder to stop after this step.
    virtual bool OnDecodeProgress(uint64_t bytesProduced) = 0;
};

// What became of a step of the decoder: None when it succeeded, otherwise why the entry did not decode.
enum class DecodeProblem {
    None,            // success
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

class EntryDecoder final {
public:
    static constexpr uint32_t kInputBufferSize = 1u << 20;   // 1 MiB
    static constexpr uint32_t kOutputStep = 4u << 20;        // 4 MiB
    // The smallest dictionary for which reading and writing go to a thread of their own: below it the
    // writes could lag the decoder by too little to be worth a thread.
    static constexpr uint32_t kIoThreadMinDictionary = 1u << 20;   // 1 MiB

    EntryDecoder();
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    // Decodes the property bytes and allocates the decoder's tables, its dictionary and the input
    // buffer. The dictionary is never larger than an entry of unpackedSize bytes can use (at least
    // 4 KiB): a stream of that size never reaches further back. A dictionary larger than the memory
    // limit is refused (OverMemoryLimit) before anything is allocated. None, or Properties for
    // properties LzmaDec does not support, OutOfMemory or OverMemoryLimit.
    [[nodiscard]] DecodeProblem SetProperties(const uint8_t* properties, uint32_t size, uint64_t unpackedSize);

    // Decodes one entry: reads at most packedSize bytes from the archive (usually all of them) and
    // writes exactly unpackedSize bytes to output (none when output is null). None only when the
    // stream produced the unpacked size and ended cleanly there with all its packed bytes consumed,
    // either without an end marker or with one. Otherwise why not: damaged or incomplete data
    // (BadData, DataTooShort, DataTooLong, NotFinished), WriteFailed, Stopped (by progress). Without
    // accepted properties nothing is read and the answer is why they were not accepted.
    // The archive may be left anywhere within the packed data: callers skip to its end.
    //
    // With ioThread, an entry whose dictionary is at least kIoThreadMinDictionary is read ahead and
    // written behind by a thread of its own: the decoder consumes the packed data in place in the
    // buffers that thread reads into, and the thread writes the decoded bytes straight out of the
    // dictionary while the decoder goes on ahead of them (it waits only when the writes fall three
    // quarters of the dictionary behind). archive's Read and output's Write are then called on that
    // thread, one at a time; progress stays on the caller's. The answers are the same; every byte is
    // written before None is returned, and the thread has ended, whatever the answer, before Decode
    // returns. Where the thread or its second buffer cannot be had, the entry is decoded as without
    // ioThread.
    [[nodiscard]] DecodeProblem Decode(IPackedInput& archive, IDecodeOutput* output, uint64_t packedSize,
                                       uint64_t unpackedSize, IDecodeProgress* progress, bool ioThread = false);
    [[nodiscard]] DecodeProblem Decode(ArchiveInput& archive, IDecodeOutput* output, uint64_t packedSize,
                                       uint64_t unpackedSize, IDecodeProgress* progress);

    // The dictionary the last properties asked for, after the cap by the unpacked size.
    uint64_t DictionaryNeeded() const { return dictionaryNeeded_; }

    // The largest dictionary an entry may have, and the most all decoders of the process hold at once
    // (an entry that fits alone but not beside the others' is OutOfMemory, and is decoded again alone):
    // sixteen times the largest the packer writes. zub can change it; the windows keep it.
    static constexpr uint64_t kDefaultMemoryLimit = 256u << 20;
    static void SetMemoryLimit(uint64_t bytes);
    static uint64_t MemoryLimit();
    size_t DictionarySize() const;

    // Frees the dictionary and buffers (the next entry allocates them again).
    void ReleaseMemory();

    // Tests: decoders fail to allocate (as when memory runs out) where all of them together would
    // hold more than `bytes` (0: no limit); the peak they held since this call.
    static void SetMemoryLimitForTesting(uint64_t bytes);
    static uint64_t MemoryPeakForTesting();
    // Tests: the most dictionary bytes all decoders held at once since the last call.
    static uint64_t DictionariesPeakForTesting();
    // Tests: the entries decoded so far with their reading and writing on a thread of their own.
    static uint64_t IoThreadEntriesForTesting();

private:
    DecodeProblem DecodeSteps(IPackedInput& archive, IDecodeOutput* output, IDecodeProgress* progress);
    void ComputeStepEnd();
    bool FlushOutput(IDecodeOutput* output);
    bool RefillInput(IPackedInput& archive);
    size_t ReadTail(IPackedInput& archive, uint8_t* buffer, size_t size);
    DecodeProblem RefuseProperties(DecodeProblem problem);
    void ReleaseDictionaryReservation();
    DecodeProblem CheckEnd(IPackedInput& archive, int sdkStatus);

    struct InputBufferFree {
        void operator()(uint8_t* buffer) const;
    };
    std::unique_ptr<uint8_t, InputBufferFree> inputBuffer_;
    const uint8_t* input_ = nullptr;   // the piece of packed data being consumed
    uint32_t inputPosition_ = 0;
    uint32_t inputValid_ = 0;
    // LzmaDec's state. Its header stays out of this one: on Windows the SDK's headers bring <windows.h>,
    // whose macros rename calls such as DeleteFile in whatever includes them.
    struct SdkState;
    std::unique_ptr<SdkState> sdk_;
    // The thread that reads ahead and writes behind, during one Decode that has it.
    class IoThread;
    IoThread* io_ = nullptr;
    uint64_t unpackedSize_ = 0;
    uint64_t bytesProduced_ = 0;
    uint32_t allocatedInputSize_ = 0;
    uint32_t requestedInputSize_ = kInputBufferSize;
    uint32_t outputStep_ = kOutputStep;
    size_t writePosition_ = 0;
    size_t stepEnd_ = 0;
    uint64_t packedLeft_ = 0;
    DecodeProblem propertiesProblem_ = DecodeProblem::Properties;   // why the last properties were refused; None once accepted
    uint64_t dictionaryNeeded_ = 0;
    uint64_t reservedDictionary_ = 0;   // this decoder's share of the memory limit
};

} // namespace zubri
