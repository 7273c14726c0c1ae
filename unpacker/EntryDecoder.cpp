#include "unpacker/EntryDecoder.h"

#include "archive/ArchiveFormat.h"

#include <lzma/LzmaDec.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zubri {
namespace {

// The smallest dictionary LzmaDec works with.
constexpr uint64_t kMinDictionary = 4096;

// The most bytes an end marker can take after the last byte of a stream's content.
constexpr size_t kMaxEndMarkerBytes = LZMA_REQUIRED_INPUT_MAX;

// Tests: the bytes all decoders may hold at once (0: no limit), and what they hold.
std::atomic<uint64_t> g_testLimit{0};
std::atomic<uint64_t> g_held{0};
std::atomic<uint64_t> g_peak{0};

// The decoders' memory, its size in front of each block.
constexpr size_t kHeader = 16;

void* Allocate(void*, size_t size)
{
    if (size == 0) return nullptr;
    const uint64_t held = g_held.fetch_add(size) + size;
    const uint64_t limit = g_testLimit.load(std::memory_order_relaxed);
    auto* block = limit != 0 && held > limit ? nullptr : static_cast<uint8_t*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        g_held.fetch_sub(size);
        return nullptr;
    }
    uint64_t peak = g_peak.load(std::memory_order_relaxed);
    while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
    }
    *reinterpret_cast<size_t*>(block) = size;
    return block + kHeader;
}

void Free(void*, void* address)
{
    if (address == nullptr) return;
    auto* block = static_cast<uint8_t*>(address) - kHeader;
    g_held.fetch_sub(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

ISzAlloc g_alloc = {Allocate, Free};

std::atomic<uint64_t> g_memoryLimit{EntryDecoder::kDefaultMemoryLimit};
// The dictionaries all decoders hold or are about to allocate: the limit is the whole job's.
std::atomic<uint64_t> g_dictionariesHeld{0};
std::atomic<uint64_t> g_dictionariesPeak{0};

DecodeProblem AllocationProblem(SRes result)
{
    switch (result) {
    case SZ_OK: return DecodeProblem::None;
    case SZ_ERROR_MEM: return DecodeProblem::OutOfMemory;
    default: return DecodeProblem::Properties;
    }
}

} // namespace

ArchiveReader::ArchiveReader(ArchiveInput& archive) : archive_(archive) {}

size_t ArchiveReader::Read(void* buffer, size_t size)
{
    return archive_.Read(buffer, size);
}

const std::string& ArchiveReader::Error() const
{
    return archive_.Error();
}

void EntryDecoder::SetMemoryLimit(uint64_t bytes)
{
    g_memoryLimit = bytes;
}

uint64_t EntryDecoder::MemoryLimit()
{
    return g_memoryLimit;
}

struct EntryDecoder::SdkState {
    CLzmaDec decoder{};
};

EntryDecoder::EntryDecoder() : sdk_(std::make_unique<SdkState>())
{
    LzmaDec_Construct(&sdk_->decoder);
}

size_t EntryDecoder::DictionarySize() const
{
    return sdk_->decoder.dicBufSize;
}

EntryDecoder::~EntryDecoder()
{
    LzmaDec_Free(&sdk_->decoder, &g_alloc);
    ReleaseDictionaryReservation();
}

DecodeProblem EntryDecoder::SetProperties(const uint8_t* properties, uint32_t size, uint64_t unpackedSize)
{
    // A stream never refers further back than the bytes it has produced, so an entry needs no more
    // dictionary than its own size: a claimed 4 GiB dictionary for a small file costs nothing.
    std::array<uint8_t, archive::kPropertiesSize> capped{};
    std::memcpy(capped.data(), properties, std::min<size_t>(size, capped.size()));
    if (size >= capped.size()) {
        const uint64_t needed = std::max(unpackedSize, kMinDictionary);
        if (archive::LoadLE<uint32_t>(capped.data() + 1) > needed)
            archive::StoreLE<uint32_t>(capped.data() + 1, static_cast<uint32_t>(needed));
    }
    dictionaryNeeded_ = size >= capped.size() ? std::max<uint64_t>(archive::LoadLE<uint32_t>(capped.data() + 1), kMinDictionary) : 0;
    if (dictionaryNeeded_ > g_memoryLimit) return RefuseProperties(DecodeProblem::OverMemoryLimit);
    // Within the limit alone, but perhaps not beside the other decoders' dictionaries: then not enough
    // memory now, and the entry is decoded again once the others have finished.
    ReleaseDictionaryReservation();
    const uint64_t held = g_dictionariesHeld.fetch_add(dictionaryNeeded_) + dictionaryNeeded_;
    if (held > g_memoryLimit) {
        g_dictionariesHeld.fetch_sub(dictionaryNeeded_);
        return RefuseProperties(DecodeProblem::OutOfMemory);
    }
    reservedDictionary_ = dictionaryNeeded_;
    uint64_t peak = g_dictionariesPeak.load(std::memory_order_relaxed);
    while (held > peak && !g_dictionariesPeak.compare_exchange_weak(peak, held)) {
    }
    const DecodeProblem allocated = AllocationProblem(LzmaDec_Allocate(&sdk_->decoder, capped.data(), size, &g_alloc));
    // Nothing of an earlier entry may be decoded with properties that were not accepted.
    if (allocated != DecodeProblem::None) return RefuseProperties(allocated);
    if (!inputBuffer_ || allocatedInputSize_ != requestedInputSize_) {
        inputBuffer_.reset();
        inputBuffer_.reset(static_cast<uint8_t*>(Allocate(nullptr, requestedInputSize_)));
        allocatedInputSize_ = inputBuffer_ ? requestedInputSize_ : 0;
        if (!inputBuffer_) return RefuseProperties(DecodeProblem::OutOfMemory);
    }
    propertiesProblem_ = DecodeProblem::None;
    return DecodeProblem::None;
}

void EntryDecoder::ReleaseMemory()
{
    RefuseProperties(DecodeProblem::Properties);
}

void EntryDecoder::SetMemoryLimitForTesting(uint64_t bytes)
{
    g_testLimit = bytes;
    g_peak = g_held.load();
}

uint64_t EntryDecoder::MemoryPeakForTesting()
{
    return g_peak;
}

void EntryDecoder::InputBufferFree::operator()(uint8_t* buffer) const
{
    Free(nullptr, buffer);
}

void EntryDecoder::ReleaseDictionaryReservation()
{
    g_dictionariesHeld.fetch_sub(reservedDictionary_);
    reservedDictionary_ = 0;
}

uint64_t EntryDecoder::DictionariesPeakForTesting()
{
    return g_dictionariesPeak.exchange(g_dictionariesHeld.load());
}

DecodeProblem EntryDecoder::RefuseProperties(DecodeProblem problem)
{
    LzmaDec_Free(&sdk_->decoder, &g_alloc);
    ReleaseDictionaryReservation();
    inputBuffer_.reset();
    allocatedInputSize_ = 0;
    propertiesProblem_ = problem;
    return problem;
}

void EntryDecoder::ComputeStepEnd()
{
    const size_t room = sdk_->decoder.dicBufSize - sdk_->decoder.dicPos;
    stepEnd_ = room < outputStep_ ? sdk_->decoder.dicBufSize : sdk_->decoder.dicPos + outputStep_;
}

bool EntryDecoder::RefillInput(IPackedInput& archive)
{
    inputPosition_ = 0;
    inputValid_ = 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(packedLeft_, allocatedInputSize_));
    if (wanted == 0) return false;
    const size_t n = archive.Read(inputBuffer_.get(), wanted);
    inputValid_ = static_cast<uint32_t>(n);
    packedLeft_ -= n;
    return n > 0;
}

// Writes what the last steps produced, straight out of the dictionary, and wraps the dictionary
// position at its end.
bool EntryDecoder::FlushOutput(IDecodeOutput* output)
{
    const uint8_t* data = sdk_->decoder.dic + writePosition_;
    size_t count = sdk_->decoder.dicPos - writePosition_;
    bool written = true;
    while (output != nullptr && count > 0) {
        const size_t piece = std::min<size_t>(count, outputStep_);
        if (!output->Write(data, piece)) {
            written = false;
            break;
        }
        data += piece;
        count -= piece;
    }
    writePosition_ = sdk_->decoder.dicPos;
    if (sdk_->decoder.dicPos == sdk_->decoder.dicBufSize) {
        sdk_->decoder.dicPos = 0;
        writePosition_ = 0;
    }
    ComputeStepEnd();
    return written;
}

// The unpacked size has been produced: the stream must end here, with every packed byte consumed,
// either without an end marker (the range coder's code is 0) or with exactly an end marker left.
DecodeProblem EntryDecoder::CheckEnd(IPackedInput& archive, int sdkStatus)
{
    const auto status = static_cast<ELzmaStatus>(sdkStatus);
    size_t left = inputValid_ - inputPosition_;
    if (left == 0 && packedLeft_ == 0) {
        if (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || status == LZMA_STATUS_FINISHED_WITH_MARK)
            return DecodeProblem::None;
        if (status == LZMA_STATUS_NEEDS_MORE_INPUT) return DecodeProblem::DataTooShort;
        return DecodeProblem::NotFinished;
    }
    if (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || left + packedLeft_ > kMaxEndMarkerBytes)
        return DecodeProblem::DataTooLong;

    uint8_t* buffer = inputBuffer_.get();
    std::memmove(buffer, buffer + inputPosition_, left);
    while (packedLeft_ > 0) {
        const size_t n = archive.Read(buffer + left, static_cast<size_t>(packedLeft_));
        if (n == 0) return DecodeProblem::DataTooShort;
        left += n;
        packedLeft_ -= n;
    }
    inputPosition_ = 0;
    inputValid_ = static_cast<uint32_t>(left);

    SizeT consumed = left;
    ELzmaStatus endStatus = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDec_DecodeToDic(&sdk_->decoder, sdk_->decoder.dicPos, buffer, &consumed, LZMA_FINISH_END, &endStatus);
    inputPosition_ = static_cast<uint32_t>(consumed);
    if (result == SZ_OK && endStatus == LZMA_STATUS_FINISHED_WITH_MARK && consumed == left) return DecodeProblem::None;
    if (result == SZ_OK && endStatus == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
        return DecodeProblem::DataTooLong;
    return DecodeProblem::NotFinished;
}

DecodeProblem EntryDecoder::Decode(ArchiveInput& archive, IDecodeOutput* output, uint64_t packedSize, uint64_t unpackedSize,
                          IDecodeProgress* progress)
{
    ArchiveReader reader(archive);
    return Decode(reader, output, packedSize, unpackedSize, progress);
}

DecodeProblem EntryDecoder::Decode(IPackedInput& archive, IDecodeOutput* output, uint64_t packedSize, uint64_t unpackedSize,
                          IDecodeProgress* progress)
{
    if (propertiesProblem_ != DecodeProblem::None) return propertiesProblem_;
    LzmaDec_Init(&sdk_->decoder);
    bytesProduced_ = 0;
    writePosition_ = 0;
    inputPosition_ = 0;
    inputValid_ = 0;
    unpackedSize_ = unpackedSize;
    packedLeft_ = packedSize;
    ComputeStepEnd();

    for (;;) {
        if (inputPosition_ == inputValid_) RefillInput(archive);

        size_t limit = stepEnd_ - sdk_->decoder.dicPos;
        if (unpackedSize_ - bytesProduced_ <= limit) limit = static_cast<size_t>(unpackedSize_ - bytesProduced_);
        SizeT taken = inputValid_ - inputPosition_;
        const SizeT dicBefore = sdk_->decoder.dicPos;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes result = LzmaDec_DecodeToDic(&sdk_->decoder, dicBefore + limit, inputBuffer_.get() + inputPosition_,
                                                &taken, LZMA_FINISH_ANY, &status);
        inputPosition_ += static_cast<uint32_t>(taken);
        const size_t produced = sdk_->decoder.dicPos - dicBefore;
        bytesProduced_ += produced;

        const bool finished = taken == 0 && produced == 0;
        const bool complete = bytesProduced_ == unpackedSize_;
        const bool goOn = progress == nullptr || progress->OnDecodeProgress(bytesProduced_);
        if (result == SZ_OK && sdk_->decoder.dicPos != stepEnd_ && !finished && !complete && goOn) continue;

        if (!FlushOutput(output)) return DecodeProblem::WriteFailed;
        if (result != SZ_OK) return DecodeProblem::BadData;
        if (complete) return CheckEnd(archive, status);
        if (!goOn) return DecodeProblem::Stopped;
        if (finished) return DecodeProblem::DataTooShort;
    }
}

} // namespace zubri
