/*
 * Decodes one raw LZMA stream at a time into an output, using the dictionary of LzmaDec itself as
 * the output buffer. SetProperties has to succeed first: it caps and allocates the dictionary and
 * the input buffer, and Decode refuses to run without that buffer. Decode then loops, refilling
 * the input, decoding up to the next step boundary and flushing the new bytes, until the expected
 * size is reached and CheckEnd judges how the stream ends. Failures leave their reason in problem_
 * beside the returned code. The memory limit is shared by all decoders, while everything else
 * belongs to one decoder and one entry at a time.
 */
#include "unpacker/Decoder1.h"

#include "archive/ArchiveFormat.h"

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

void* Allocate(void*, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
// Freeing null does nothing, so LzmaDec_Free may run on a state that holds no memory, as in the
// destructor of a decoder that was never given properties.
void Free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {Allocate, Free};

// Atomic because decoders on several threads read it while another thread may set it. A new limit
// applies from the next SetProperties; a dictionary already allocated stays.
std::atomic<uint64_t> g_memoryLimit{CDecoder1::kDefaultMemoryLimit};

HResult MapAllocateResult(SRes result)
{
    switch (result) {
    case SZ_OK: return kS_OK;
    case SZ_ERROR_DATA: return kS_FALSE;
    case SZ_ERROR_MEM: return kE_OUTOFMEMORY;
    case SZ_ERROR_UNSUPPORTED: return kE_NOTIMPL;
    case SZ_ERROR_PARAM: return kE_INVALIDARG;
    default: return kE_FAIL;
    }
}

} // namespace

ArchiveReader::ArchiveReader(CArchiveInput& archive) : archive_(archive) {}

size_t ArchiveReader::Read(void* buffer, size_t size)
{
    return archive_.Read(buffer, size);
}

const std::string& ArchiveReader::Error() const
{
    return archive_.Error();
}

std::string DecodeProblemText(DecodeProblem problem)
{
    switch (problem) {
    case DecodeProblem::None: return "no problem";
    case DecodeProblem::Properties: return "its LZMA properties are not valid";
    case DecodeProblem::OutOfMemory: return "not enough memory for its dictionary";
    case DecodeProblem::OverMemoryLimit: return "its dictionary needs more memory than the limit";
    case DecodeProblem::BadData: return "its packed data are damaged";
    case DecodeProblem::DataTooShort: return "its packed data end before the file is complete";
    case DecodeProblem::DataTooLong: return "its packed data go on after the end of the file";
    case DecodeProblem::NotFinished: return "its packed data do not end where the file ends";
    case DecodeProblem::WriteFailed: return "the output could not be written";
    case DecodeProblem::Stopped: return "stopped";
    }
    // Reached only by a value outside the enumerators. As the switch has no default, a compiler
    // can warn when a new enumerator has no text.
    return "unknown problem";
}

void CDecoder1::SetMemoryLimit(uint64_t bytes)
{
    g_memoryLimit = bytes;
}

uint64_t CDecoder1::MemoryLimit()
{
    return g_memoryLimit;
}

CDecoder1::CDecoder1()
{
    LzmaDec_Construct(&state_);
}

CDecoder1::~CDecoder1()
{
    LzmaDec_Free(&state_, &g_alloc);
}

HResult CDecoder1::SetProperties(const uint8_t* properties, uint32_t size, uint64_t unpackedSize)
{
    problem_ = DecodeProblem::None;
    // A stream never refers further back than the bytes it has produced, so an entry needs no more
    // dictionary than its own size: a claimed 4 GiB dictionary for a small file costs nothing.
    std::array<uint8_t, archive::kPropertiesSize> capped{};
    // Properties shorter than the array leave zeros behind them and skip the cap. LzmaDec_Allocate
    // still gets the real size and rejects them.
    std::memcpy(capped.data(), properties, std::min<size_t>(size, capped.size()));
    if (size >= capped.size()) {
        const uint64_t needed = std::max(unpackedSize, kMinDictionary);
        // The dictionary size is the little-endian 32-bit value after the first property byte. A
        // 10,000-byte entry claiming 64 MiB gets 10,000, and a 100-byte entry gets 4096. The cast
        // loses nothing, since needed is below a 32-bit value here.
        if (archive::LoadLE<uint32_t>(capped.data() + 1) > needed)
            archive::StoreLE<uint32_t>(capped.data() + 1, static_cast<uint32_t>(needed));
    }
    dictionaryNeeded_ = size >= capped.size() ? std::max<uint64_t>(archive::LoadLE<uint32_t>(capped.data() + 1), kMinDictionary) : 0;
    if (dictionaryNeeded_ > g_memoryLimit) {
        LzmaDec_Free(&state_, &g_alloc);
        // Decode takes a present input buffer as the sign of accepted properties, so dropping it
        // makes a later Decode fail instead of using the state just freed.
        inputBuffer_.reset();
        allocatedInputSize_ = 0;
        problem_ = DecodeProblem::OverMemoryLimit;
        return kE_OUTOFMEMORY;
    }
    const HResult result = MapAllocateResult(LzmaDec_Allocate(&state_, capped.data(), size, &g_alloc));
    if (result != kS_OK) {
        // Nothing of an earlier entry may be decoded with properties that were not accepted.
        LzmaDec_Free(&state_, &g_alloc);
        inputBuffer_.reset();
        allocatedInputSize_ = 0;
        problem_ = result == kE_OUTOFMEMORY ? DecodeProblem::OutOfMemory : DecodeProblem::Properties;
        return result;
    }
    // The buffer is kept from entry to entry and allocated again only when it is absent or its
    // size has changed.
    if (!inputBuffer_ || allocatedInputSize_ != requestedInputSize_) {
        inputBuffer_.reset(new (std::nothrow) uint8_t[requestedInputSize_]);
        allocatedInputSize_ = inputBuffer_ ? requestedInputSize_ : 0;
        if (!inputBuffer_) {
            problem_ = DecodeProblem::OutOfMemory;
            return kE_OUTOFMEMORY;
        }
    }
    return kS_OK;
}

void CDecoder1::ComputeStepEnd()
{
    // With a 10 MiB dictionary and 4 MiB steps, the ends fall at 4, 8 and 10 MiB, and after the
    // wrap at 4 MiB again.
    const size_t room = state_.dicBufSize - state_.dicPos;
    stepEnd_ = room < outputStep_ ? state_.dicBufSize : state_.dicPos + outputStep_;
}

bool CDecoder1::RefillInput(IPackedInput& archive)
{
    // Call this only when the buffer is used up, because unread bytes would be lost. A read error
    // looks like the end of the data here, and packedLeft_ keeps the reads from running into what
    // follows the entry.
    inputPosition_ = 0;
    inputValid_ = 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(packedLeft_, allocatedInputSize_));
    if (wanted == 0) return false;
    const size_t n = archive.Read(inputBuffer_.get(), wanted);
    inputValid_ = static_cast<uint32_t>(n);
    packedLeft_ -= n;
    packedRead_ += n;
    return n > 0;
}

// Writes what the last steps produced, straight out of the dictionary, and wraps the dictionary
// position at its end.
bool CDecoder1::FlushOutput(IDecodeOutput* output)
{
    const uint8_t* data = state_.dic + writePosition_;
    size_t count = state_.dicPos - writePosition_;
    bool written = true;
    // A null output skips the writing, but the positions below still advance, so an entry can be
    // decoded just to check it.
    while (output != nullptr && count > 0) {
        const size_t piece = std::min<size_t>(count, outputStep_);
        if (!output->Write(data, piece)) {
            written = false;
            break;
        }
        data += piece;
        count -= piece;
    }
    writePosition_ = state_.dicPos;
    // LzmaDec does not wrap by itself. The old bytes stay in place as history for back-references
    // until they are overwritten, so they must have been written out before this point.
    if (state_.dicPos == state_.dicBufSize) {
        state_.dicPos = 0;
        writePosition_ = 0;
    }
    ComputeStepEnd();
    return written;
}

HResult CDecoder1::Fail(DecodeProblem problem, HResult code)
{
    problem_ = problem;
    return code;
}

// The unpacked size has been produced: the stream must end here, with every packed byte consumed,
// either without an end marker (the range coder's code is 0) or with exactly an end marker left.
HResult CDecoder1::CheckEnd(IPackedInput& archive, ELzmaStatus status)
{
    size_t left = inputValid_ - inputPosition_;
    if (left == 0 && packedLeft_ == 0) {
        if (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || status == LZMA_STATUS_FINISHED_WITH_MARK)
            return kS_OK;
        if (status == LZMA_STATUS_NEEDS_MORE_INPUT) return Fail(DecodeProblem::DataTooShort, kS_FALSE);
        return Fail(DecodeProblem::NotFinished, kS_FALSE);
    }
    // A stream that can already end here has no use for further bytes, and more than an end marker
    // can take is surplus in either case.
    if (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || left + packedLeft_ > kMaxEndMarkerBytes)
        return Fail(DecodeProblem::DataTooLong, kS_FALSE);

    uint8_t* buffer = inputBuffer_.get();
    // At most kMaxEndMarkerBytes remain in total, so once the unread bytes are at the front, the
    // rest fits behind them.
    std::memmove(buffer, buffer + inputPosition_, left);
    while (packedLeft_ > 0) {
        const size_t n = archive.Read(buffer + left, static_cast<size_t>(packedLeft_));
        if (n == 0) return Fail(DecodeProblem::DataTooShort, kS_FALSE);
        left += n;
        packedLeft_ -= n;
        packedRead_ += n;
    }
    inputPosition_ = 0;
    inputValid_ = static_cast<uint32_t>(left);

    SizeT consumed = left;
    ELzmaStatus endStatus = LZMA_STATUS_NOT_SPECIFIED;
    // The limit equals the current position, so no further content byte can be produced: only an
    // end marker can be decoded successfully.
    const SRes result = LzmaDec_DecodeToDic(&state_, state_.dicPos, buffer, &consumed, LZMA_FINISH_END, &endStatus);
    inputPosition_ = static_cast<uint32_t>(consumed);
    if (result == SZ_OK && endStatus == LZMA_STATUS_FINISHED_WITH_MARK && consumed == left) return kS_OK;
    if (result == SZ_OK && endStatus == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
        return Fail(DecodeProblem::DataTooLong, kS_FALSE);
    return Fail(DecodeProblem::NotFinished, kS_FALSE);
}

HResult CDecoder1::Decode(CArchiveInput& archive, IDecodeOutput* output, uint64_t packedSize, uint64_t unpackedSize,
                          IDecodeProgress* progress)
{
    ArchiveReader reader(archive);
    return Decode(reader, output, packedSize, unpackedSize, progress);
}

HResult CDecoder1::Decode(IPackedInput& archive, IDecodeOutput* output, uint64_t packedSize, uint64_t unpackedSize,
                          IDecodeProgress* progress)
{
    // An earlier reason, such as OverMemoryLimit from SetProperties, is kept so that Problem()
    // still names the real cause.
    if (!inputBuffer_) {
        if (problem_ == DecodeProblem::None) problem_ = DecodeProblem::Properties;
        return kE_INVALIDARG;
    }
    problem_ = DecodeProblem::None;
    // This also sets the dictionary position to 0, so it must come before ComputeStepEnd, which
    // reads that position.
    LzmaDec_Init(&state_);
    bytesProduced_ = 0;
    writePosition_ = 0;
    inputPosition_ = 0;
    inputValid_ = 0;
    unpackedSize_ = unpackedSize;
    packedLeft_ = packedSize;
    packedRead_ = 0;
    ComputeStepEnd();

    for (;;) {
        if (inputPosition_ == inputValid_) RefillInput(archive);

        size_t limit = stepEnd_ - state_.dicPos;
        // Never decodes past the expected size. A 9 MiB entry with an 8 MiB dictionary gets limits
        // of 4, 4 and then 1 MiB when its input arrives without a break.
        if (unpackedSize_ - bytesProduced_ <= limit) limit = static_cast<size_t>(unpackedSize_ - bytesProduced_);
        SizeT taken = inputValid_ - inputPosition_;
        const SizeT dicBefore = state_.dicPos;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes result = LzmaDec_DecodeToDic(&state_, dicBefore + limit, inputBuffer_.get() + inputPosition_,
                                                &taken, LZMA_FINISH_ANY, &status);
        inputPosition_ += static_cast<uint32_t>(taken);
        const size_t produced = state_.dicPos - dicBefore;
        bytesProduced_ += produced;

        // The refill above has already been tried, so a pass that neither takes nor produces
        // anything means the input has run out.
        const bool finished = taken == 0 && produced == 0;
        const bool complete = bytesProduced_ == unpackedSize_;
        const bool goOn = progress == nullptr || progress->OnDecodeProgress(bytesProduced_);
        // Running out of buffered input alone does not flush; the output gathers until the step
        // end.
        if (result == SZ_OK && state_.dicPos != stepEnd_ && !finished && !complete && goOn) continue;

        // Flushing comes first, so bytes decoded before an error or a stop still reach the output,
        // and a failed write outranks the other problems. Completion is tested before the stop
        // request and the lack of input, so a finished or zero-length entry still goes through
        // CheckEnd. If nothing applies, a step was filled and the loop goes on.
        if (!FlushOutput(output)) return Fail(DecodeProblem::WriteFailed, kE_FAIL);
        if (result != SZ_OK) return Fail(DecodeProblem::BadData, kS_FALSE);
        if (complete) return CheckEnd(archive, status);
        if (!goOn) return Fail(DecodeProblem::Stopped, kE_ABORT);
        if (finished) return Fail(DecodeProblem::DataTooShort, kS_FALSE);
    }
}

} // namespace zubri
