#include "unpacker/EntryDecoder.h"

#include "archive/ArchiveFormat.h"
#include "platform/Thread.h"

#include <lzma/LzmaDec.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>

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
std::atomic<uint64_t> g_ioThreadEntries{0};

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

// Reads an entry's packed data ahead into two buffers and writes its decoded bytes behind, on a
// thread of its own. The decoder takes each buffer read and consumes it in place, then hands it back
// to be read into again; it queues the pieces of its dictionary that are complete, and the thread
// writes them from there, in order. Nothing is copied between them.
class EntryDecoder::IoThread {
public:
    static constexpr size_t kBuffers = 2;

    IoThread(IPackedInput& input, IDecodeOutput* output, uint64_t packedSize, uint8_t* first, uint8_t* second,
             uint32_t bufferSize)
        : input_(input), output_(output), packedLeft_(packedSize), buffers_{first, second}, bufferSize_(bufferSize),
          thread_([this] { Run(); }, platform::Thread::kPoolStackSize)
    {
    }

    // Stops after the read or write under way and waits for the thread: what is still queued is not
    // written.
    ~IoThread()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        toThread_.notify_one();
        thread_.Join();
    }

    // The next piece read, once it is there; false at the end of the packed data or after a read
    // error. The piece stays the decoder's until Release.
    bool Take(const uint8_t*& data, uint32_t& size)
    {
        std::unique_lock lock(mutex_);
        toDecoder_.wait(lock, [this] { return filled_ > 0 || inputEnded_; });
        if (filled_ == 0) return false;
        data = buffers_[taken_];
        size = sizes_[taken_];
        holding_ = true;
        return true;
    }

    // The piece taken is consumed: its buffer may be read into again.
    void Release()
    {
        {
            std::lock_guard lock(mutex_);
            if (!holding_) return;
            holding_ = false;
            taken_ = (taken_ + 1) % kBuffers;
            --filled_;
        }
        toThread_.notify_one();
    }

    // Queues bytes of the dictionary to be written; they must stay as they are until written.
    void Write(const uint8_t* data, size_t size)
    {
        if (output_ == nullptr || size == 0) return;
        {
            std::lock_guard lock(mutex_);
            if (writeFailed_) return;
            writes_.push_back({data, size});
            unwritten_ += size;
        }
        toThread_.notify_one();
    }

    // Waits until at most `bytes` queued bytes are still to be written; false when a write failed.
    bool WaitUntilUnwrittenAtMost(size_t bytes)
    {
        std::unique_lock lock(mutex_);
        toDecoder_.wait(lock, [&] { return unwritten_ <= bytes || writeFailed_; });
        return !writeFailed_;
    }

private:
    struct Piece {
        const uint8_t* data;
        size_t size;
    };

    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const bool canRead = !inputEnded_ && filled_ < kBuffers;
            const bool canWrite = !writes_.empty();
            if (stopping_) return;
            if (!canRead && !canWrite) {
                toThread_.wait(lock);
                continue;
            }
            // The decoder waits for input sooner than for room in its dictionary: reads go first.
            if (canRead) {
                const size_t index = (taken_ + filled_) % kBuffers;
                const size_t wanted = static_cast<size_t>(std::min<uint64_t>(packedLeft_, bufferSize_));
                lock.unlock();
                const size_t n = wanted == 0 ? 0 : input_.Read(buffers_[index], wanted);
                lock.lock();
                packedLeft_ -= n;
                if (n == 0) {
                    inputEnded_ = true;
                } else {
                    sizes_[index] = static_cast<uint32_t>(n);
                    ++filled_;
                }
                toDecoder_.notify_one();
                continue;
            }
            const Piece piece = writes_.front();
            lock.unlock();
            const bool written = output_->Write(piece.data, piece.size);
            lock.lock();
            writes_.pop_front();
            unwritten_ -= piece.size;
            if (!written) {
                writeFailed_ = true;
                writes_.clear();
                unwritten_ = 0;
            }
            toDecoder_.notify_one();
        }
    }

    IPackedInput& input_;
    IDecodeOutput* output_;
    uint64_t packedLeft_;                 // not yet read
    uint8_t* buffers_[kBuffers];
    uint32_t sizes_[kBuffers] = {};
    const uint32_t bufferSize_;

    std::mutex mutex_;
    std::condition_variable toThread_;    // a buffer was handed back, a write queued, or stop
    std::condition_variable toDecoder_;   // a buffer was read, or the writes moved on
    size_t taken_ = 0;                    // the buffer the decoder takes next (or holds)
    size_t filled_ = 0;                   // buffers read and not yet handed back, from taken_ on
    bool holding_ = false;
    bool inputEnded_ = false;
    std::deque<Piece> writes_;
    size_t unwritten_ = 0;                // bytes queued and not yet written
    bool writeFailed_ = false;
    bool stopping_ = false;
    platform::Thread thread_;             // last: started once everything above is made
};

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

uint64_t EntryDecoder::IoThreadEntriesForTesting()
{
    return g_ioThreadEntries.load();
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
    if (io_ != nullptr) {
        io_->Release();
        uint32_t n = 0;
        if (packedLeft_ == 0 || !io_->Take(input_, n)) {
            input_ = inputBuffer_.get();
            return false;
        }
        inputValid_ = n;
        packedLeft_ -= n;
        return true;
    }
    input_ = inputBuffer_.get();
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(packedLeft_, allocatedInputSize_));
    if (wanted == 0) return false;
    const size_t n = archive.Read(inputBuffer_.get(), wanted);
    inputValid_ = static_cast<uint32_t>(n);
    packedLeft_ -= n;
    return n > 0;
}

// Up to size of the packed bytes not yet taken, copied into buffer; 0 at their end or after a read
// error.
size_t EntryDecoder::ReadTail(IPackedInput& archive, uint8_t* buffer, size_t size)
{
    if (io_ == nullptr) return archive.Read(buffer, size);
    if (!RefillInput(archive)) return 0;
    // The piece holds no more than what is left of the packed data, and so no more than asked; the
    // caller counts what it takes.
    packedLeft_ += inputValid_;
    const size_t n = std::min<size_t>(size, inputValid_);
    std::memcpy(buffer, input_, n);
    inputPosition_ = inputValid_;
    return n;
}

// Writes what the last steps produced, straight out of the dictionary, and wraps the dictionary
// position at its end. With the I/O thread the bytes are queued for it instead, and the next step
// waits until they leave the dictionary room for it.
bool EntryDecoder::FlushOutput(IDecodeOutput* output)
{
    const uint8_t* data = sdk_->decoder.dic + writePosition_;
    size_t count = sdk_->decoder.dicPos - writePosition_;
    bool written = true;
    if (io_ != nullptr) {
        io_->Write(data, count);
        count = 0;
    }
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
    // The bytes still queued lie just behind dicPos in the ring; the next step writes from dicPos to
    // stepEnd_, so they must be no more than the rest of the ring.
    if (io_ != nullptr) written = io_->WaitUntilUnwrittenAtMost(sdk_->decoder.dicBufSize - (stepEnd_ - sdk_->decoder.dicPos));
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

    // At most an end marker's bytes are left: gathered here, they are decoded in one call.
    uint8_t buffer[2 * kMaxEndMarkerBytes];
    std::memmove(buffer, input_ + inputPosition_, left);
    while (packedLeft_ > 0) {
        const size_t n = ReadTail(archive, buffer + left, static_cast<size_t>(packedLeft_));
        if (n == 0) return DecodeProblem::DataTooShort;
        left += n;
        packedLeft_ -= n;
    }

    SizeT consumed = left;
    ELzmaStatus endStatus = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDec_DecodeToDic(&sdk_->decoder, sdk_->decoder.dicPos, buffer, &consumed, LZMA_FINISH_END, &endStatus);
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
                          IDecodeProgress* progress, bool ioThread)
{
    if (propertiesProblem_ != DecodeProblem::None) return propertiesProblem_;
    LzmaDec_Init(&sdk_->decoder);
    bytesProduced_ = 0;
    writePosition_ = 0;
    input_ = inputBuffer_.get();
    inputPosition_ = 0;
    inputValid_ = 0;
    unpackedSize_ = unpackedSize;
    packedLeft_ = packedSize;
    outputStep_ = kOutputStep;
    if (!ioThread || sdk_->decoder.dicBufSize < kIoThreadMinDictionary) {
        ComputeStepEnd();
        return DecodeSteps(archive, output, progress);
    }

    // The thread reads into the input buffer and a second one of the same size, taken from the same
    // memory as the dictionaries; without it, or without a thread, the entry decodes as above.
    std::unique_ptr<uint8_t, InputBufferFree> second(static_cast<uint8_t*>(Allocate(nullptr, allocatedInputSize_)));
    std::unique_ptr<IoThread> io;
    if (second) {
        try {
            io = std::make_unique<IoThread>(archive, output, packedSize, inputBuffer_.get(), second.get(),
                                            allocatedInputSize_);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (!io) {
        ComputeStepEnd();
        return DecodeSteps(archive, output, progress);
    }
    g_ioThreadEntries.fetch_add(1, std::memory_order_relaxed);
    io_ = io.get();
    // Steps of a quarter of the dictionary at most, so that the writes may lag three of them behind.
    outputStep_ = static_cast<uint32_t>(std::min<size_t>(kOutputStep, sdk_->decoder.dicBufSize / 4));
    ComputeStepEnd();
    DecodeProblem problem = DecodeProblem::None;
    try {
        problem = DecodeSteps(archive, output, progress);
        // Complete only once every byte has been written.
        if (problem == DecodeProblem::None && !io_->WaitUntilUnwrittenAtMost(0)) problem = DecodeProblem::WriteFailed;
    } catch (...) {
        io_ = nullptr;
        input_ = inputBuffer_.get();
        throw;
    }
    io_ = nullptr;
    io.reset();
    input_ = inputBuffer_.get();
    return problem;
}

DecodeProblem EntryDecoder::DecodeSteps(IPackedInput& archive, IDecodeOutput* output, IDecodeProgress* progress)
{
    for (;;) {
        if (inputPosition_ == inputValid_) RefillInput(archive);

        size_t limit = stepEnd_ - sdk_->decoder.dicPos;
        if (unpackedSize_ - bytesProduced_ <= limit) limit = static_cast<size_t>(unpackedSize_ - bytesProduced_);
        SizeT taken = inputValid_ - inputPosition_;
        const SizeT dicBefore = sdk_->decoder.dicPos;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        const SRes result = LzmaDec_DecodeToDic(&sdk_->decoder, dicBefore + limit, input_ + inputPosition_,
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
