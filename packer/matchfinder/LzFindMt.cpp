// The encoder's multi-threaded match finder; what it does and why the bytes stay the same is told in
// LzFindMt.h.
//
// Records: for every position, in order, [bytes available, number of values, the values GetMatches
// wrote]; the end of the input is a record with 0 bytes available. The helper fills blocks of records
// in a ring and hands each over whole; the encoder reads them without locking and gives a block back
// when it needs the next one.
//
// The window: the encoder reads the window behind and just ahead of its own position, which lags the
// helper's. Reading more input never touches those bytes, but moving the window to its start does, so
// the helper makes the step that moves it only when the encoder has given back every block and waits
// for the next: the encoder holds no pointer into the window then, and the next block carries the
// window's new address. Such a step comes when the window's reserve is used up, every few MiB.
#include "LzFindMt.h"

#include "packer/matchfinder/PrefetchingBt4.h"
#include "packer/matchfinder/ProcessorBudget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// The ring holds 8 to 32 blocks: with a large dictionary (a large file) the finder may run far enough
// ahead that neither thread waits for the other when the machine is busy and one of them is not
// scheduled for a while; a small one keeps the memory small beside the encoder's own.
constexpr size_t kMinBlockCount = 8;
constexpr size_t kMaxBlockCount = 32;
constexpr size_t kBlockValues = size_t{1} << 15;

size_t BlockCount(UInt32 historySize)
{
    return std::clamp<size_t>(historySize >> 19, kMinBlockCount, kMaxBlockCount);
}
// The encoder's thread looks for an idle processor after this many finder calls made on it.
constexpr unsigned kCallsBetweenBudgetChecks = 1u << 14;
// A helper waiting for the encoder looks this often whether an encoder wants its processor.
constexpr auto kBudgetPoll = std::chrono::milliseconds(5);

struct RecordBlock {
    UInt32* values = nullptr;
    size_t used = 0;
    const Byte* window = nullptr;   // the block's first position in the window
    SRes result = SZ_OK;            // the finder's read result after the block
};

} // namespace

struct MatchFinderMtState {
    CMatchFinder finder;   // the helper's; on the encoder's thread while no helper run is active
    IMatchFinder finderCalls;   // the SDK's calls on `finder`
    zubri::PrefetchingBt4 prefetching;
    bool usePrefetching = false;   // the finder is one PrefetchingBt4 serves
    CMatchFinder* encoderFinder = nullptr;   // where read errors are reported to the encoder
    ISzAlloc* alloc = nullptr;
    UInt32* blockMemory = nullptr;
    size_t recordLimit = 0;   // the largest record
    RecordBlock blocks[kMaxBlockCount];
    size_t blockCount = 0;
    zubri::ProcessorBudget* budget = nullptr;   // nullptr: the helper may always run
    bool helperAvailable = false;

    // The encoder's side, touched only by the encoder's thread.
    const UInt32* cursor = nullptr;
    const UInt32* end = nullptr;
    const Byte* pointer = nullptr;
    bool threaded = false;   // records come from the helper rather than from calls on this thread
    unsigned callsSinceBudgetCheck = 0;

    // Shared, under mutex.
    std::mutex mutex;
    std::condition_variable helperWake;
    std::condition_variable encoderWake;
    size_t published = 0;   // blocks handed to the encoder
    size_t taken = 0;       // blocks the encoder started reading
    size_t released = 0;    // blocks the encoder gave back
    bool runRequested = false;
    bool running = false;
    bool stopRequested = false;
    bool quit = false;
    std::thread helper;
};

namespace {

MatchFinderMtState& StateOf(void* object)
{
    return *static_cast<CMatchFinderMt*>(object)->state;
}

bool EncoderWantsProcessor(const MatchFinderMtState& s)
{
    return s.budget != nullptr && s.budget->EncoderWaiting();
}

UInt32 FinderGetMatches(MatchFinderMtState& s, UInt32* distances)
{
    if (s.usePrefetching) return s.prefetching.GetMatches(s.finder, s.finderCalls, distances);
    return s.finderCalls.GetMatches(&s.finder, distances);
}

void FinderSkip(MatchFinderMtState& s, UInt32 count)
{
    if (s.usePrefetching) {
        s.prefetching.Skip(s.finder, s.finderCalls, count);
    } else {
        s.finderCalls.Skip(&s.finder, count);
    }
}

// Whether the finder's next step moves the window to its start: it is the step that reaches the limit
// (posLimit), the limit is the one set by the input left (the next read is due), and too little room is
// left after the window. A step that only reads input writes beyond every byte the encoder can read.
bool StepMovesWindow(const CMatchFinder& f)
{
    if (f.pos + 1 != f.posLimit || f.streamEndWasReached || f.directInput) return false;
    const UInt32 pos = f.pos + 1;
    const Byte* buffer = f.buffer + 1;
    return f.streamPos - pos == f.keepSizeAfter &&
           static_cast<size_t>(f.bufferBase + f.blockSize - buffer) <= f.keepSizeAfter;
}

// The helper: fills blocks until the input ends, or it is stopped, or an encoder wants its processor.
void ProduceRecords(MatchFinderMtState& s)
{
    CMatchFinder& f = s.finder;
    for (;;) {
        std::unique_lock lock(s.mutex);
        while (!s.stopRequested && s.published - s.released == s.blockCount) {
            if (s.budget == nullptr) {
                s.helperWake.wait(lock);
            } else {
                s.helperWake.wait_for(lock, kBudgetPoll);
                if (EncoderWantsProcessor(s)) break;
            }
        }
        if (s.stopRequested || s.published - s.released == s.blockCount) return;
        const bool drained = s.published == s.released;
        RecordBlock& block = s.blocks[s.published % s.blockCount];
        lock.unlock();

        UInt32* out = block.values;
        UInt32* const limit = block.values + kBlockValues - s.recordLimit;
        block.window = f.buffer;
        bool last = false;
        bool mayMoveWindow = false;
        while (out <= limit) {
            const UInt32 available = f.streamPos - f.pos;
            if (available == 0) {
                out[0] = out[1] = 0;
                out += 2;
                last = true;
                break;
            }
            // This step moves the window before it reads more input (MatchFinder_CheckLimits).
            if (StepMovesWindow(f) && (out != block.values || !drained)) {
                mayMoveWindow = true;
                break;
            }
            const bool first = out == block.values;
            out[0] = available;
            out[1] = FinderGetMatches(s, out + 2);
            // Only the block's first step may have moved the window: its position is now just before
            // the finder's, wherever the window lies.
            if (first) block.window = f.buffer - 1;
            out += 2 + out[1];
        }
        block.used = static_cast<size_t>(out - block.values);
        block.result = f.result;

        lock.lock();
        if (block.used > 0) {
            ++s.published;
            s.encoderWake.notify_one();
        }
        if (last) return;
        if (mayMoveWindow) {
            while (!s.stopRequested && s.published != s.released) {
                if (s.budget == nullptr) {
                    s.helperWake.wait(lock);
                } else {
                    s.helperWake.wait_for(lock, kBudgetPoll);
                    if (EncoderWantsProcessor(s)) return;
                }
            }
        }
        if (EncoderWantsProcessor(s)) return;
    }
}

void HelperThread(MatchFinderMtState* state)
{
    MatchFinderMtState& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.helperWake.wait(lock, [&] { return s.runRequested || s.quit; });
        if (s.quit) return;
        s.runRequested = false;
        s.running = true;
        lock.unlock();
        ProduceRecords(s);
        if (s.budget) s.budget->Release();
        lock.lock();
        s.running = false;
        s.encoderWake.notify_one();
    }
}

// Ends the helper's run, if any, and waits until it is idle; the finder is then the encoder thread's.
void StopRun(MatchFinderMtState& s)
{
    std::unique_lock lock(s.mutex);
    s.stopRequested = true;
    s.helperWake.notify_one();
    s.encoderWake.wait(lock, [&] { return !s.running && !s.runRequested; });
    s.stopRequested = false;
}

// Starts a helper run from the finder's current position when a processor is to be had.
bool TryStartHelper(MatchFinderMtState& s)
{
    if (!s.helperAvailable) return false;
    if (s.budget != nullptr && !s.budget->TryAcquireForHelper()) return false;
    {
        std::lock_guard lock(s.mutex);
        s.runRequested = true;
    }
    s.helperWake.notify_one();
    s.threaded = true;
    return true;
}

// Moves the encoder to the next block; false when the helper has stopped and every record is read,
// and the finder runs on the encoder's thread from here.
bool TakeNextBlock(MatchFinderMtState& s)
{
    std::unique_lock lock(s.mutex);
    if (s.released < s.taken) {
        ++s.released;
        s.helperWake.notify_one();
    }
    s.encoderWake.wait(lock, [&] { return s.taken < s.published || (!s.running && !s.runRequested); });
    if (s.taken == s.published) {
        s.threaded = false;
        s.pointer = s.finder.buffer;
        return false;
    }
    const RecordBlock& block = s.blocks[s.taken % s.blockCount];
    ++s.taken;
    s.cursor = block.values;
    s.end = block.values + block.used;
    s.pointer = block.window;
    if (block.result != SZ_OK) s.encoderFinder->result = block.result;
    return true;
}

// Makes a record available at the cursor; false when the finder runs on this thread instead.
bool NextRecordReady(MatchFinderMtState& s)
{
    if (s.cursor != s.end) return true;
    if (!s.threaded) {
        if (!s.helperAvailable || ++s.callsSinceBudgetCheck < kCallsBetweenBudgetChecks) return false;
        s.callsSinceBudgetCheck = 0;
        if (!TryStartHelper(s)) return false;
    }
    return TakeNextBlock(s);
}

void AfterCallOnThisThread(MatchFinderMtState& s)
{
    s.pointer = s.finder.buffer;
    s.encoderFinder->result = s.finder.result;
}

void MtInit(void* object)
{
    MatchFinderMtState& s = StateOf(object);
    StopRun(s);
    s.finderCalls.Init(&s.finder);
    s.published = s.taken = s.released = 0;
    s.cursor = s.end = nullptr;
    s.threaded = false;
    s.callsSinceBudgetCheck = 0;
    AfterCallOnThisThread(s);
    TryStartHelper(s);
}

Byte MtGetIndexByte(void* object, Int32 index)
{
    return StateOf(object).pointer[index];
}

const Byte* MtGetPointerToCurrentPos(void* object)
{
    return StateOf(object).pointer;
}

UInt32 MtGetNumAvailableBytes(void* object)
{
    MatchFinderMtState& s = StateOf(object);
    if (!NextRecordReady(s)) return s.finder.streamPos - s.finder.pos;
    return s.cursor[0];
}

UInt32 MtGetMatches(void* object, UInt32* distances)
{
    MatchFinderMtState& s = StateOf(object);
    if (!NextRecordReady(s)) {
        const UInt32 count = FinderGetMatches(s, distances);
        AfterCallOnThisThread(s);
        return count;
    }
    if (s.cursor[0] == 0) return 0;   // the end of the input: nothing to step over
    const UInt32 count = s.cursor[1];
    std::memcpy(distances, s.cursor + 2, count * sizeof(UInt32));
    s.cursor += 2 + count;
    ++s.pointer;
    return count;
}

void MtSkip(void* object, UInt32 count)
{
    MatchFinderMtState& s = StateOf(object);
    for (; count > 0; --count) {
        if (!NextRecordReady(s)) {
            FinderSkip(s, count);
            AfterCallOnThisThread(s);
            return;
        }
        if (s.cursor[0] == 0) return;
        s.cursor += 2 + s.cursor[1];
        ++s.pointer;
    }
}

// The encoder's settings and input, as the encoder gave them to its own finder.
void TakeOverSettings(CMatchFinder& finder, const CMatchFinder& from, ISzAlloc* alloc)
{
    if (finder.directInput != from.directInput) MatchFinder_Free(&finder, alloc);
    finder.btMode = from.btMode;
    finder.numHashBytes = from.numHashBytes;
    finder.cutValue = from.cutValue;
    finder.bigHash = from.bigHash;
    finder.stream = from.stream;
    finder.directInput = from.directInput;
    if (from.directInput) {
        finder.bufferBase = from.bufferBase;
        finder.directInputRem = from.directInputRem;
    }
}

} // namespace

extern "C" {

size_t MatchFinderMt_RecordBytes(UInt32 historySize)
{
    return BlockCount(historySize) * kBlockValues * sizeof(UInt32);
}

void MatchFinderMt_Construct(CMatchFinderMt* p)
{
    p->MatchFinder = nullptr;
    p->state = nullptr;
}

void MatchFinderMt_Destruct(CMatchFinderMt* p, ISzAlloc* alloc)
{
    MatchFinderMtState* s = p->state;
    if (s == nullptr) return;
    if (s->helperAvailable) {
        StopRun(*s);
        {
            std::lock_guard lock(s->mutex);
            s->quit = true;
        }
        s->helperWake.notify_one();
        s->helper.join();
    }
    MatchFinder_Free(&s->finder, alloc);
    alloc->Free(alloc, s->blockMemory);
    delete s;
    p->state = nullptr;
}

SRes MatchFinderMt_Create(CMatchFinderMt* p, UInt32 historySize, UInt32 keepAddBufferBefore, UInt32 matchMaxLen,
                          UInt32 keepAddBufferAfter, ISzAlloc* alloc)
{
    if (p->state == nullptr) {
        p->state = new (std::nothrow) MatchFinderMtState;
        if (p->state == nullptr) return SZ_ERROR_MEM;
        MatchFinder_Construct(&p->state->finder);
        p->state->budget = zubri::ScopedHelperBudget::Current();
        p->state->alloc = alloc;
        if (zubri::ScopedHelperBudget::HelperAllowed()) {
            try {
                p->state->helper = std::thread(HelperThread, p->state);
                p->state->helperAvailable = true;
            } catch (const std::system_error&) {
                // No thread to be had: the finder runs on the encoder's thread, with the same result.
            }
        }
    } else if (p->state->helperAvailable) {
        StopRun(*p->state);
    }
    MatchFinderMtState& s = *p->state;
    s.encoderFinder = p->MatchFinder;
    TakeOverSettings(s.finder, *p->MatchFinder, alloc);
    if (!MatchFinder_Create(&s.finder, historySize, keepAddBufferBefore, matchMaxLen, keepAddBufferAfter, alloc))
        return SZ_ERROR_MEM;
    // Pairs of length and distance with strictly growing lengths up to matchMaxLen, two values each,
    // after the two values of the record's head.
    s.recordLimit = 2 + 2 * (static_cast<size_t>(matchMaxLen) + 1);
    if (s.recordLimit > kBlockValues / 2) return SZ_ERROR_PARAM;
    if (s.helperAvailable && (s.blockMemory == nullptr || s.blockCount != BlockCount(historySize))) {
        alloc->Free(alloc, s.blockMemory);
        s.blockCount = BlockCount(historySize);
        s.blockMemory = static_cast<UInt32*>(alloc->Alloc(alloc, MatchFinderMt_RecordBytes(historySize)));
        if (s.blockMemory == nullptr) return SZ_ERROR_MEM;
        for (size_t i = 0; i < s.blockCount; ++i) s.blocks[i].values = s.blockMemory + i * kBlockValues;
    }
    MatchFinder_CreateVTable(&s.finder, &s.finderCalls);
    s.usePrefetching = zubri::PrefetchingBt4::Serves(s.finder);
    return SZ_OK;
}

void MatchFinderMt_CreateVTable(CMatchFinderMt* /*p*/, IMatchFinder* vTable)
{
    vTable->Init = MtInit;
    vTable->GetIndexByte = MtGetIndexByte;
    vTable->GetNumAvailableBytes = MtGetNumAvailableBytes;
    vTable->GetPointerToCurrentPos = MtGetPointerToCurrentPos;
    vTable->GetMatches = MtGetMatches;
    vTable->Skip = MtSkip;
}

void MatchFinderMt_ReleaseStream(CMatchFinderMt* p)
{
    if (p->state != nullptr && p->state->helperAvailable) StopRun(*p->state);
}

} // extern "C"
