#include "packer/EntryCompressor.h"
#include "packer/EncoderSettings.h"


#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdlib>
#include <vector>

namespace zubri {
namespace {

constexpr uint32_t kMinDictionary = 1u << 16;
constexpr uint32_t kMaxDictionary = 1u << 24;
constexpr size_t kMaxRead = 4u << 20;

// Tests: the bytes all encoders may hold at once (0: no limit), and what they hold.
std::atomic<uint64_t> g_memoryLimit{0};
std::atomic<uint64_t> g_memoryHeld{0};
std::atomic<uint64_t> g_memoryPeak{0};

bool TakeMemory(size_t size)
{
    const uint64_t held = g_memoryHeld.fetch_add(size) + size;
    const uint64_t limit = g_memoryLimit.load(std::memory_order_relaxed);
    if (limit != 0 && held > limit) {
        g_memoryHeld.fetch_sub(size);
        return false;
    }
    uint64_t peak = g_memoryPeak.load(std::memory_order_relaxed);
    while (held > peak && !g_memoryPeak.compare_exchange_weak(peak, held)) {
    }
    return true;
}

void GiveMemory(size_t size) { g_memoryHeld.fetch_sub(size); }

// Small blocks (encoder state, range coder buffer) from the heap, their size in front of them.
constexpr size_t kHeapHeader = 16;

void* HeapAlloc(void*, size_t size)
{
    if (size == 0 || !TakeMemory(size)) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size + kHeapHeader));
    if (block == nullptr) {
        GiveMemory(size);
        return nullptr;
    }
    *reinterpret_cast<size_t*>(block) = size;
    return block + kHeapHeader;
}

void HeapFree(void*, void* address)
{
    if (address == nullptr) return;
    auto* block = static_cast<uint8_t*>(address) - kHeapHeader;
    GiveMemory(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

// Large blocks (dictionary window, match-finder tables) straight from the page allocator, so they
// go back to the system when the encoder is freed. The mapping's size is kept in front of it.
//
// Small encoders (those of small files) are made and freed once per file; mapping and unmapping their
// blocks every time costs more than encoding a small file. The job's encoders therefore keep a few
// freed blocks of up to kCachedBlockLimit bytes for the next encoder of the same size. When memory
// runs short they are given back first: an encoder that ran out of memory beside others and is
// retried alone must find all of it.
constexpr size_t kPageHeader = 64;
constexpr size_t kCachedBlockLimit = 4u << 20;
constexpr size_t kCachedBlocks = 16;

class PageBlockCache {
public:
    ~PageBlockCache() { Clear(); }

    void* Take(size_t mapped)
    {
        std::lock_guard lock(mutex_);
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (*static_cast<size_t*>(*it) == mapped) {
                void* base = *it;
                blocks_.erase(it);
                return base;
            }
        }
        return nullptr;
    }
    // Keeps the block, or unmaps it (or the oldest one) when the cache is full.
    void Put(void* base)
    {
        void* unmap = base;
        if (*static_cast<size_t*>(base) <= kCachedBlockLimit) {
            std::lock_guard lock(mutex_);
            if (blocks_.size() == kCachedBlocks) {
                unmap = blocks_.front();
                blocks_.erase(blocks_.begin());
            } else {
                unmap = nullptr;
            }
            blocks_.push_back(base);
        }
        if (unmap != nullptr) Unmap(unmap);
    }
    void Clear()
    {
        std::vector<void*> blocks;
        {
            std::lock_guard lock(mutex_);
            blocks.swap(blocks_);
        }
        for (void* base : blocks) Unmap(base);
    }

private:
    static void Unmap(void* base)
    {
        const size_t mapped = *static_cast<size_t*>(base);
        platform::FreePages(base, mapped);
        GiveMemory(mapped);
    }

    std::mutex mutex_;
    std::vector<void*> blocks_;   // mapping bases, each with its size in front
};
PageBlockCache g_pageBlocks;

void* MapBlock(size_t mapped)
{
    if (!TakeMemory(mapped)) return nullptr;
    if (void* p = platform::AllocatePages(mapped)) return p;
    GiveMemory(mapped);
    return nullptr;
}

void* PageAlloc(void*, size_t size)
{
    if (size == 0) return nullptr;
    const size_t mapped = size + kPageHeader;
    void* base = g_pageBlocks.Take(mapped);
    if (base == nullptr) base = MapBlock(mapped);
    if (base == nullptr) {
        g_pageBlocks.Clear();
        base = MapBlock(mapped);
    }
    if (base == nullptr) return nullptr;
    *static_cast<size_t*>(base) = mapped;
    return static_cast<uint8_t*>(base) + kPageHeader;
}

void PageFree(void*, void* address)
{
    if (address == nullptr) return;
    g_pageBlocks.Put(static_cast<uint8_t*>(address) - kPageHeader);
}

ISzAlloc g_heapAlloc = {HeapAlloc, HeapFree};
ISzAlloc g_pageAlloc = {PageAlloc, PageFree};

// The encoder's input: reads the file at most `limit` bytes and at most 4 MiB per read.
struct InputConnection {
    ISeqInStream vt;
    platform::File* file;
    uint64_t remaining;
    uint64_t delivered = 0;
    std::string readError{};

    static SRes Read(void* p, void* buffer, size_t* size)
    {
        auto* self = static_cast<InputConnection*>(p);
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>({*size, kMaxRead, self->remaining}));
        *size = 0;
        if (wanted == 0) return SZ_OK;
        const int64_t n = self->file->Read(buffer, wanted);
        if (n < 0) {
            self->readError = platform::LastError().text;
            return SZ_ERROR_READ;
        }
        *size = static_cast<size_t>(n);
        self->remaining -= static_cast<uint64_t>(n);
        self->delivered += static_cast<uint64_t>(n);
        return SZ_OK;
    }
};

struct OutputConnection {
    ISeqOutStream vt;
    IEncodeTarget* target;

    static size_t Write(void* p, const void* data, size_t size)
    {
        return static_cast<OutputConnection*>(p)->target->OnPacked(data, size) ? size : 0;
    }
};

struct ProgressConnection {
    ICompressProgress vt;
    IEncodeTarget* target;

    static SRes Progress(void* p, UInt64 inSize, UInt64 /*outSize*/)
    {
        return static_cast<ProgressConnection*>(p)->target->OnEncoded(inSize) ? SZ_OK : SZ_ERROR_PROGRESS;
    }
};

CompressOutcome Failure(CompressOutcome::Status status, std::string error)
{
    CompressOutcome outcome;
    outcome.status = status;
    outcome.error = std::move(error);
    return outcome;
}

} // namespace

ISzAlloc* LargeBlockAllocator()
{
    return &g_pageAlloc;
}

uint32_t ChooseDictionarySize(uint64_t size)
{
    const uint64_t wanted = std::max<uint64_t>(size, kMinDictionary);
    for (unsigned bit = 10; bit <= 31; ++bit) {
        const uint64_t power = uint64_t{1} << bit;
        if (power >= wanted) return static_cast<uint32_t>(std::min<uint64_t>(power, kMaxDictionary));
        if (power * 3 / 2 >= wanted) return static_cast<uint32_t>(std::min<uint64_t>(power * 3 / 2, kMaxDictionary));
    }
    return kMaxDictionary;
}

CLzmaEncProps EncoderSettings(uint64_t size, bool ourMatchFinder)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = ChooseDictionarySize(size);
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.algo = 1;
    props.fb = 32;
    props.btMode = 1;
    props.numHashBytes = 4;
    props.mc = 32;
    props.writeEndMark = 0;
    props.numThreads = ourMatchFinder ? 2 : 1;
    return props;
}

void ReleaseCachedEncoderMemory()
{
    g_pageBlocks.Clear();
}

void SetEncoderMemoryLimitForTesting(uint64_t bytes)
{
    g_memoryLimit = bytes;
    g_memoryPeak = g_memoryHeld.load();
}

uint64_t EncoderMemoryPeakForTesting()
{
    return g_memoryPeak;
}

CompressOutcome EncodeEntry(platform::File& input, uint64_t size, IEncodeTarget& target, ProcessorBudget* processors)
{
    CLzmaEncHandle encoder = LzmaEnc_Create(&g_heapAlloc);
    if (encoder == nullptr) return Failure(CompressOutcome::Status::OutOfMemory, "out of memory");
    const bool ourMatchFinder = size >= kOurMatchFinderMinimumSize;
    const bool helperThread = ourMatchFinder && processors != nullptr;
    const ScopedHelperBudget helperBudget = helperThread ? ScopedHelperBudget(processors)
                                                         : ScopedHelperBudget(ScopedHelperBudget::NoHelperThread{});
    const CLzmaEncProps props = EncoderSettings(size, ourMatchFinder);
    SRes res = LzmaEnc_SetProps(encoder, &props);
    std::array<uint8_t, archive::kPropertiesSize> properties{};
    SizeT propertiesSize = properties.size();
    if (res == SZ_OK) res = LzmaEnc_WriteProperties(encoder, properties.data(), &propertiesSize);

    CompressOutcome outcome;
    InputConnection in{{&InputConnection::Read}, &input, size};
    if (res == SZ_OK) {
        target.OnProperties(properties);
        OutputConnection out{{&OutputConnection::Write}, &target};
        ProgressConnection progress{{&ProgressConnection::Progress}, &target};
        res = LzmaEnc_Encode(encoder, &out.vt, &in.vt, &progress.vt, &g_heapAlloc, &g_pageAlloc);
        outcome.bytesEncoded = in.delivered;
        // The encoder reports every block but the last; the last one is reported here.
        if (res == SZ_OK && !target.OnEncoded(in.delivered)) res = SZ_ERROR_PROGRESS;
    }
    LzmaEnc_Destroy(encoder, &g_heapAlloc, &g_pageAlloc);

    switch (res) {
    case SZ_OK: break;
    case SZ_ERROR_READ:
        outcome.status = CompressOutcome::Status::ReadError;
        outcome.error = in.readError;
        break;
    case SZ_ERROR_WRITE:
        outcome.status = CompressOutcome::Status::WriteError;
        outcome.error = "write error";
        break;
    case SZ_ERROR_MEM:
        outcome.status = CompressOutcome::Status::OutOfMemory;
        outcome.error = "not enough memory";
        break;
    case SZ_ERROR_PROGRESS:
        outcome.status = CompressOutcome::Status::Stopped;
        outcome.error = "stopped";
        break;
    default:
        outcome.status = CompressOutcome::Status::EncoderError;
        outcome.error = "encoder error " + std::to_string(res);
    }
    return outcome;
}

} // namespace zubri
