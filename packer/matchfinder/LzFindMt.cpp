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
//
// Split walks: walking the tree is most of the finder's work, so with the binary tree of four hash
// bytes the two threads share it. The trees of different hash values share no node; the helper walks
// the trees of most hash values and leaves the others (TreeSplit) to the encoder's thread, which walks
// them when it reaches their records, in position order. The helper still hashes every position and
// finds its 2- and 3-byte matches, and its record of a position it left says what walk is left.
//   - Every position has a slot in the tree's ring of node pairs, which the position cbs (the ring's
//     size) later takes over. The helper, ahead, takes over slots whose old node the encoder's later
//     walks may still reach. So the encoder first copies the node pairs of its own trees out of the
//     slots the helper is about to take over ("moved nodes"), and from then on finds them in the
//     copy; the helper steps only positions whose slots are so prepared (preparedEnd), which keeps it
//     at most `lead` positions ahead of the block the encoder reads.
//   - A step that moves the window or normalises positions is the SDK's, which walks whatever tree the
//     position has. Like any step that moves the window, it waits until the encoder has given back
//     every block; then the moved nodes are copied back into the tree, and after the step the helper
//     prepares the slots ahead itself before it hands over the next block.
//   - Before the finder runs on the encoder's thread, the moved nodes are copied back.
//   - Which thread is the busier one depends on the input, so the share moves as they run: every MiB of
//     positions the helper looks at how long each thread waited for the other and, if one clearly
//     waited longer, gives it a sixteenth more of the walks (BalancedSplit). Like a step that moves the
//     window, the move waits until the encoder has given back every block; the moved nodes are copied
//     back and the slots ahead prepared again for the new split (MoveSplit).
//   - Both threads make their walks two at a time, side by side, so that the waits for memory of the
//     two overlap: the helper its own (OwnWalkPairing), the encoder the one at its cursor with the next
//     one left to it in the block (NextLeftWalk).
#include "LzFindMt.h"

#include "packer/matchfinder/PrefetchingBt4.h"
#include "packer/matchfinder/ProcessorBudget.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The ring holds 8 blocks (1 MiB) whatever the dictionary. More blocks let the finder run further
// ahead, which helped only on a busy machine, and little there (32 blocks packed a 16 MiB file about 3%
// faster beside another busy process, no faster on a quiet machine), while their memory put a job's peak
// above that of other archivers packing the same file.
constexpr size_t kBlockCount = 8;
constexpr size_t kBlockValues = size_t{1} << 15;

// The encoder's thread looks for an idle processor after this many finder calls made on it.
constexpr unsigned kCallsBetweenBudgetChecks = 1u << 14;
// A helper waiting for the encoder looks this often whether an encoder wants its processor.
constexpr auto kBudgetPoll = std::chrono::milliseconds(5);

// With split walks: the sixteenths of the hash values whose trees the encoder's thread walks at the
// start, and how far (in positions) the helper may step ahead of the block the encoder reads; a quarter
// of the ring at most, so that a prepared slot's old node is always one the encoder's walks may still
// need.
constexpr UInt32 kSixteenthsWalkedByEncoder = 6;
// The share of walks moves between the threads as they run (see Rebalance): by one sixteenth at a time,
// within these bounds, looked at after every kBalanceInterval positions. A thread's waiting counts only
// when it is more than twice the other's and at least kMinWaitToBalance.
constexpr UInt32 kMinSixteenthsWalkedByEncoder = 1;
constexpr UInt32 kMaxSixteenthsWalkedByEncoder = 12;
constexpr UInt32 kBalanceInterval = UInt32{1} << 20;
constexpr auto kMinWaitToBalance = std::chrono::milliseconds(2);
// A block started while the encoder waits for it holds at most this many positions, so that the encoder
// waits for a short block rather than a full one.
constexpr UInt32 kPositionsWhileEncoderWaits = UInt32{1} << 13;
// How many records ahead of the cursor the encoder asks for the first node of a walk left to it.
constexpr int kLeftWalksAhead = 12;
constexpr UInt32 kMaxLead = UInt32{1} << 18;

// Split walks cost more processor time in all (the two threads' walks slow each other), which pays
// only where the second processor would otherwise stay idle: a large file. A job of many files of a
// few MiB, whose helper threads run in gaps between files, was about 5% slower with them.
std::atomic<UInt32> gSplitWalksMinDictionary{UInt32{8} << 20};

UInt32 SplitLead(UInt32 cyclicSize) { return std::min(kMaxLead, cyclicSize / 4); }

// The SDK's finder normalises its positions in the step from this position to the next (LzFind.c's
// kMaxValForNormalize - 1); positions never go beyond that step.
constexpr UInt32 kNormalisingPosition = 0xFFFFFFFE;

// The end of the slots to prepare for the helper `lead` positions past `pos`. Not beyond the step that
// normalises positions, which waits for the encoder and prepares the slots after it itself: a bound
// that wrapped past 2^32 would be one the helper's position never reaches, and both threads would wait.
UInt32 PreparedBound(UInt32 pos, UInt32 lead)
{
    return static_cast<UInt32>(std::min<uint64_t>(uint64_t{pos} + lead, kNormalisingPosition));
}

// Tests: finders initialised from now on normalise their positions after this many bytes (0: as the SDK
// starts them, after about 4 GiB).
std::atomic<UInt32> gNormaliseAfterBytes{0};

// Tests: finders created from now on move the split after every this many positions, whatever the
// threads wait (0: only as the threads' waiting asks).
std::atomic<UInt32> gRebalanceEveryForTesting{0};

// Node pairs the moved-node ring holds: twice the lead, a power of two.
size_t MovedNodeCount(UInt32 historySize)
{
    return std::bit_ceil(size_t{2} * SplitLead(historySize + 1));
}

// A record's count with this bit is a walk left to the encoder: its 2- and 3-byte matches, then the
// DeferredWalk.
constexpr UInt32 kWalkLeft = UInt32{1} << 31;
constexpr size_t kDeferredWalkValues = sizeof(zubri::DeferredWalk) / sizeof(UInt32);

// The helper's own walks with split walks, made two at a time: a position whose walk is the helper's
// waits, its record unfinished at the end of the block's finished records, for the next such position
// (of another tree: its newest node is not the waiting position), and the two walks go side by side,
// each waiting for memory while the other compares. The records of the positions between them are
// staged, at most kMaxStagedRecords, and follow the waiting record once it is finished. The tree of
// a walk left waiting is walked by no other step before it: the positions between go into other trees.
constexpr size_t kMaxStagedRecords = 8;

struct OwnWalkPairing {
    bool pending = false;
    zubri::DeferredWalk walk{};
    const Byte* cur = nullptr;   // the waiting position in the window
    std::vector<UInt32> staged;
    size_t stagedValues = 0;
    size_t stagedRecords = 0;
};

struct RecordBlock {
    UInt32* values = nullptr;
    size_t used = 0;
    const Byte* window = nullptr;   // the block's first position in the window
    UInt32 basePos = 0;             // the block's second position (its first may normalise positions)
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
    RecordBlock blocks[kBlockCount];
    zubri::ProcessorBudget* budget = nullptr;   // nullptr: the helper may always run
    bool helperAvailable = false;

    // Split walks; see the top of this file.
    bool splitWalks = false;
    zubri::TreeSplit split{kSixteenthsWalkedByEncoder};
    UInt32 lead = 0;
    // Run-time balance: the helper's position of its next look at the waiting, and (under mutex) how
    // long each thread waited for the other since the last look.
    UInt32 nextBalancePos = 0;
    UInt32 rebalanceEveryForTesting = 0;
    std::chrono::steady_clock::duration helperWaited{};
    std::chrono::steady_clock::duration encoderWaited{};
    bool helperDraining = false;
    OwnWalkPairing pairing;   // the helper's   // under mutex: the encoder's wait for the next block is the drain's
    UInt32 blockPositionLimit = UINT32_MAX;   // with split walks, half the lead: see TakeNextBlock
    CLzRef* movedPairs = nullptr;
    UInt32 movedMask = 0;
    std::atomic<UInt32> preparedEnd{0};   // the helper may step the positions before it
    // Where a position's slot and bytes are, from one position; valid until the window moves.
    UInt32 anchorPos = 0;
    UInt32 anchorCyclicPos = 0;
    const Byte* anchorBytes = nullptr;
    UInt32 firstPos = 0;   // the first position whose bytes the window holds (it may lie "below 0")

    // The encoder's side, touched only by the encoder's thread.
    const UInt32* cursor = nullptr;
    const UInt32* end = nullptr;
    const Byte* pointer = nullptr;
    bool threaded = false;   // records come from the helper rather than from calls on this thread
    unsigned callsSinceBudgetCheck = 0;
    zubri::MovedNodes moved;   // where the encoder's walks find the nodes moved out of their slots
    // The record a few ahead of the cursor whose walk's first node has been asked for, and its position.
    const UInt32* prefetchCursor = nullptr;
    const Byte* prefetchPointer = nullptr;
    // The record ahead whose left walk was made with the one at the cursor, and its matches.
    const UInt32* walkedAhead = nullptr;
    std::vector<UInt32> aheadMatches;
    UInt32 aheadCount = 0;
    std::vector<UInt32> skippedMatches;   // those of a walk made at a skipped position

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
    zubri::platform::Thread helper;   // its stack is given back when it is joined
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

// Whether the finder's next step must wait until the encoder has given back every block: it moves the
// window (which the encoder reads) or normalises positions (which the encoder's walks use). A step that
// only reads input writes beyond every byte the encoder can read.
bool StepNeedsDrain(const MatchFinderMtState& s)
{
    return zubri::PrefetchingBt4::StepMovesWindowOrNormalises(s.finder);
}

// Calls visit(slot, copy) for each position in [from, to) whose slot still holds the node of the
// position cbs before it, when that node is in a tree the encoder's thread walks.
template <typename Visit>
void ForEachEncoderNodeInSlots(const MatchFinderMtState& s, UInt32 from, UInt32 to, Visit visit)
{
    const CMatchFinder& f = s.finder;   // only its tables and settings, which stay put
    const UInt32 cyclicSize = f.cyclicBufferSize;
    UInt32 cyclicPos = static_cast<UInt32>((s.anchorCyclicPos + uint64_t{from - s.anchorPos}) % cyclicSize);
    for (UInt32 pos = from; pos != to; ++pos) {
        const UInt32 node = pos - cyclicSize;
        // After positions were normalised the window may hold bytes from before position 0: compare by
        // distance.
        if (static_cast<Int32>(node - s.firstPos) >= 0) {
            const Byte* bytes = s.anchorBytes + static_cast<Int32>(node - s.anchorPos);
            if (s.split.OtherWalks(zubri::Hash4Value(f, bytes)))
                visit(f.son + 2 * size_t{cyclicPos}, s.movedPairs + 2 * size_t{node & s.movedMask});
        }
        if (++cyclicPos == cyclicSize) cyclicPos = 0;
    }
}

// Moves the encoder's nodes out of the slots of the positions up to `target`, which the helper may then
// step. On the encoder's thread, or on the helper's while the encoder holds no block.
void PrepareSlots(MatchFinderMtState& s, UInt32 target)
{
    const UInt32 from = s.preparedEnd.load(std::memory_order_relaxed);
    if (static_cast<Int32>(target - from) <= 0) return;
    ForEachEncoderNodeInSlots(s, from, target, [](const CLzRef* slot, CLzRef* copy) {
        copy[0] = slot[0];
        copy[1] = slot[1];
    });
    s.preparedEnd.store(target, std::memory_order_release);
}

// PrepareSlots on the encoder's thread, which then finds the nodes moved so far.
void PrepareSlotsForEncoder(MatchFinderMtState& s, UInt32 target)
{
    PrepareSlots(s, target);
    s.moved.end = s.preparedEnd.load(std::memory_order_acquire) - s.finder.cyclicBufferSize;
}

// Puts the moved nodes whose slots the finder has not stepped yet back into the tree, which is then the
// whole tree again. Only while no thread walks but the caller's.
void RestoreMovedNodes(MatchFinderMtState& s)
{
    const UInt32 pos = s.finder.pos;
    ForEachEncoderNodeInSlots(s, pos, s.preparedEnd.load(std::memory_order_relaxed),
                              [](CLzRef* slot, const CLzRef* copy) {
                                  slot[0] = copy[0];
                                  slot[1] = copy[1];
                              });
    s.preparedEnd.store(pos, std::memory_order_relaxed);
}

// Finds slots and bytes from the finder's position from now on (until the window moves), nothing moved.
void AnchorAtFinder(MatchFinderMtState& s)
{
    const CMatchFinder& f = s.finder;
    s.anchorPos = f.pos;
    s.anchorCyclicPos = f.cyclicBufferPos;
    s.anchorBytes = f.buffer;
    s.firstPos = f.pos - static_cast<UInt32>(f.buffer - f.bufferBase);
    s.preparedEnd.store(f.pos, std::memory_order_relaxed);
}

// Makes the helper's pending walk alone, if any, and puts the records staged behind it after its record
// (at `out`); returns how far the finished records reach beyond `out`.
size_t FinishPendingWalk(MatchFinderMtState& s, UInt32* out)
{
    OwnWalkPairing& p = s.pairing;
    if (!p.pending) return 0;
    const CMatchFinder& f = s.finder;
    UInt32* const matches = out + 2;
    const UInt32* end = zubri::PrefetchingBt4::WalkOwn(p.walk, p.cur, f.son, f.cyclicBufferSize, f.cutValue,
                                                       matches + out[1]);
    out[1] = static_cast<UInt32>(end - matches);
    const size_t recordSize = 2 + out[1];
    std::memcpy(out + recordSize, p.staged.data(), p.stagedValues * sizeof(UInt32));
    const size_t finished = recordSize + p.stagedValues;
    p.pending = false;
    p.stagedValues = 0;
    p.stagedRecords = 0;
    return finished;
}

// The record of the finder's position, and its step; returns how far the finished records now reach
// beyond `out`. With split walks, a walk of the helper's own trees waits for the next one of another
// tree, and the two are made side by side (OwnWalkPairing): records after a waiting one are staged.
size_t WriteRecord(MatchFinderMtState& s, UInt32* out, UInt32 available)
{
    if (!s.splitWalks) {
        out[0] = available;
        out[1] = FinderGetMatches(s, out + 2);
        return 2 + out[1];
    }
    OwnWalkPairing& p = s.pairing;
    UInt32* const record = p.pending ? p.staged.data() + p.stagedValues : out;
    record[0] = available;
    zubri::DeferredWalk walk;
    bool left = false;
    bool own = false;
    const UInt32 count =
        s.prefetching.GetMatchesLeavingWalk(s.finder, s.finderCalls, record + 2, s.split, walk, left, own);
    size_t size = 2 + count;
    if (!left) {
        record[1] = count;
    } else if (!own) {
        record[1] = kWalkLeft | count;
        std::memcpy(record + 2 + count, &walk, sizeof walk);
        size += kDeferredWalkValues;
    } else {
        record[1] = count;
        const Byte* cur = s.finder.buffer - 1;
        if (!p.pending) {
            p.pending = true;
            p.walk = walk;
            p.cur = cur;
            return 0;
        }
        const CMatchFinder& f = s.finder;
        if (walk.curMatch == p.walk.pos) {
            // The same tree (its newest node is the pending position): the pending walk first, alone,
            // and this one waits in its place.
            const size_t finished = FinishPendingWalk(s, out);
            std::memmove(out + finished, record, size * sizeof(UInt32));
            p.pending = true;
            p.walk = walk;
            p.cur = cur;
            return finished;
        }
        UInt32* pendingEnd = out + 2 + out[1];
        UInt32* end = record + 2 + count;
        zubri::PrefetchingBt4::WalkOwnPair(p.walk, p.cur, pendingEnd, walk, cur, end, f.son, f.cyclicBufferSize,
                                           f.cutValue);
        out[1] = static_cast<UInt32>(pendingEnd - (out + 2));
        record[1] = static_cast<UInt32>(end - (record + 2));
        p.stagedValues += 2 + record[1];
        p.pending = false;   // both made: the staged records follow the first one's
        const size_t recordSize = 2 + out[1];
        std::memcpy(out + recordSize, p.staged.data(), p.stagedValues * sizeof(UInt32));
        const size_t finished = recordSize + p.stagedValues;
        p.stagedValues = 0;
        p.stagedRecords = 0;
        return finished;
    }
    if (!p.pending) return size;
    p.stagedValues += size;
    if (++p.stagedRecords == kMaxStagedRecords) return FinishPendingWalk(s, out);
    return 0;
}

// The walk a record of kWalkLeft leaves to the encoder.
zubri::DeferredWalk LeftWalkOf(const UInt32* record)
{
    zubri::DeferredWalk walk;
    std::memcpy(&walk, record + 2 + (record[1] & ~kWalkLeft), sizeof walk);
    return walk;
}

size_t RecordSize(const UInt32* record)
{
    if (record[1] & kWalkLeft) return 2 + (record[1] & ~kWalkLeft) + kDeferredWalkValues;
    return 2 + record[1];
}

// The helper waits under `lock` until `ready`; false when it is to end its run instead (stopped, or an
// encoder wants its processor). Waiting for the encoder (`forEncoder`) counts towards the balance.
template <typename Ready>
bool HelperWaitsUntil(MatchFinderMtState& s, std::unique_lock<std::mutex>& lock, Ready ready, bool forEncoder)
{
    if (s.stopRequested) return false;
    if (ready()) return true;
    const auto start = std::chrono::steady_clock::now();
    while (!s.stopRequested && !ready()) {
        if (s.budget == nullptr) {
            s.helperWake.wait(lock);
        } else {
            s.helperWake.wait_for(lock, kBudgetPoll);
            if (EncoderWantsProcessor(s)) break;
        }
    }
    if (forEncoder) s.helperWaited += std::chrono::steady_clock::now() - start;
    return !s.stopRequested && ready();
}

// The sixteenths of the hash values that tests make the encoder's thread walk in turn.
constexpr UInt32 kSplitsForTesting[] = {1, 12, 6, 3, 9};

// Run-time balance of split walks, under mutex on the helper's thread at the start of a block: the share
// of walks the encoder's thread is to have from here. The thread that waited clearly longer for the
// other since the last look gets one sixteenth more of the walks.
UInt32 BalancedSplit(MatchFinderMtState& s)
{
    const UInt32 current = s.split.sixteenthsToOther;
    const UInt32 pos = s.finder.pos;
    if (static_cast<Int32>(pos - s.nextBalancePos) < 0) return current;
    if (s.rebalanceEveryForTesting != 0) {
        s.nextBalancePos = pos + s.rebalanceEveryForTesting;
        const size_t turn = (pos / s.rebalanceEveryForTesting) % std::size(kSplitsForTesting);
        return kSplitsForTesting[turn];
    }
    s.nextBalancePos = pos + kBalanceInterval;
    const auto helper = std::exchange(s.helperWaited, {});
    const auto encoder = std::exchange(s.encoderWaited, {});
    if (encoder > 2 * helper && encoder >= kMinWaitToBalance)
        return std::min(current + 1, kMaxSixteenthsWalkedByEncoder);
    if (helper > 2 * encoder && helper >= kMinWaitToBalance)
        return std::max(current - 1, kMinSixteenthsWalkedByEncoder);
    return current;
}

// Gives the encoder's thread the walks of `sixteenths` from the finder's position on. Only while the
// encoder holds no block: every walk it was left is made, and it reads the split only once it takes
// the next block.
void MoveSplit(MatchFinderMtState& s, UInt32 sixteenths)
{
    RestoreMovedNodes(s);   // the whole tree again, as the old split left it
    s.split.sixteenthsToOther = sixteenths;
    AnchorAtFinder(s);
    PrepareSlots(s, PreparedBound(s.finder.pos, s.lead));
}

// The helper: fills blocks until the input ends, or it is stopped, or an encoder wants its processor.
void ProduceRecords(MatchFinderMtState& s)
{
    CMatchFinder& f = s.finder;
    for (;;) {
        std::unique_lock lock(s.mutex);
        if (!HelperWaitsUntil(s, lock, [&] { return s.published - s.released != kBlockCount; }, true)) return;
        const UInt32 split = s.splitWalks ? BalancedSplit(s) : s.split.sixteenthsToOther;
        const bool moveSplit = split != s.split.sixteenthsToOther;
        if (moveSplit) {
            s.helperDraining = true;
            if (!HelperWaitsUntil(s, lock, [&] { return s.published == s.released; }, false)) return;
        }
        const bool drained = s.published == s.released;
        RecordBlock& block = s.blocks[s.published % kBlockCount];
        lock.unlock();
        if (moveSplit) MoveSplit(s, split);
        // The encoder waits for this block (or will soon): a short one keeps its wait short.
        const UInt32 positionLimit =
            drained ? std::min(s.blockPositionLimit, kPositionsWhileEncoderWaits) : s.blockPositionLimit;

        UInt32* out = block.values;
        // Room for the largest record, or with split walks for a pending one and those staged behind it.
        UInt32* const limit = block.values + kBlockValues - s.recordLimit * (s.splitWalks ? kMaxStagedRecords + 2 : 1);
        block.window = f.buffer;
        bool last = false;
        bool mustDrain = false;
        bool waitForSlots = false;
        UInt32 prepared = s.preparedEnd.load(std::memory_order_acquire);
        for (UInt32 positions = 0; out <= limit && positions != positionLimit; ++positions) {
            const UInt32 available = f.streamPos - f.pos;
            if (available == 0) {
                out += FinishPendingWalk(s, out);
                out[0] = out[1] = 0;
                out += 2;
                last = true;
                break;
            }
            const bool first = positions == 0;
            const bool drainStep = StepNeedsDrain(s);
            if (drainStep) {
                if (!first || !drained) {
                    mustDrain = true;
                    break;
                }
                if (s.splitWalks) RestoreMovedNodes(s);
            } else if (s.splitWalks && f.pos >= prepared) {
                prepared = s.preparedEnd.load(std::memory_order_acquire);
                if (f.pos >= prepared) {
                    waitForSlots = true;
                    break;
                }
            }
            out += WriteRecord(s, out, available);
            if (first) {
                // Only the block's first step may have moved the window or normalised positions: its
                // position is now just before the finder's, wherever the window lies.
                block.window = f.buffer - 1;
                block.basePos = f.pos;
                if (s.splitWalks && drainStep) {
                    AnchorAtFinder(s);
                    PrepareSlots(s, PreparedBound(f.pos, s.lead));
                    prepared = s.preparedEnd.load(std::memory_order_relaxed);
                }
            }
        }
        out += FinishPendingWalk(s, out);
        block.used = static_cast<size_t>(out - block.values);
        block.result = f.result;

        lock.lock();
        if (block.used > 0) {
            ++s.published;
            s.encoderWake.notify_one();
        }
        s.helperDraining = mustDrain;
        if (last) return;
        if (mustDrain || waitForSlots) {
            const auto ready = [&] {
                if (mustDrain) return s.published == s.released;
                return s.preparedEnd.load(std::memory_order_acquire) > f.pos;
            };
            if (!HelperWaitsUntil(s, lock, ready, waitForSlots)) return;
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
    if (s.splitWalks) {
        AnchorAtFinder(s);
        PrepareSlotsForEncoder(s, PreparedBound(s.finder.pos, s.lead));
    }
    {
        std::lock_guard lock(s.mutex);
        s.runRequested = true;
    }
    s.helperWake.notify_one();
    s.threaded = true;
    return true;
}

// Asks for the first node of the walk left in the next record not yet asked for, if any.
void PrefetchNextLeftWalk(MatchFinderMtState& s)
{
    if (s.prefetchCursor == s.end) return;
    const UInt32* record = s.prefetchCursor;
    if (record[0] != 0 && (record[1] & kWalkLeft)) {
        zubri::PrefetchingBt4::PrefetchDeferred(LeftWalkOf(record), s.prefetchPointer, s.finder.son,
                                                s.finder.cyclicBufferSize, s.moved);
    }
    s.prefetchCursor += record[0] == 0 ? 2 : RecordSize(record);
    ++s.prefetchPointer;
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
    const auto ready = [&] { return s.taken < s.published || (!s.running && !s.runRequested); };
    if (!ready()) {
        const auto start = std::chrono::steady_clock::now();
        const bool forDrain = s.helperDraining;
        s.encoderWake.wait(lock, ready);
        if (!forDrain && s.splitWalks) s.encoderWaited += std::chrono::steady_clock::now() - start;
    }
    if (s.taken == s.published) {
        s.threaded = false;
        s.pointer = s.finder.buffer;
        lock.unlock();
        if (s.splitWalks) RestoreMovedNodes(s);
        return false;
    }
    const RecordBlock& block = s.blocks[s.taken % kBlockCount];
    ++s.taken;
    s.walkedAhead = nullptr;
    s.cursor = block.values;
    s.end = block.values + block.used;
    s.pointer = block.window;
    if (block.result != SZ_OK) s.encoderFinder->result = block.result;
    if (!s.splitWalks) return true;

    // Lets the helper step up to `lead` positions past this block's start. A block holds at most half
    // the lead, so the helper, having handed over every block it filled, is never kept waiting for a
    // block the encoder has not taken.
    lock.unlock();
    PrepareSlotsForEncoder(s, PreparedBound(block.basePos, s.lead));
    s.prefetchCursor = s.cursor;
    s.prefetchPointer = s.pointer;
    for (int i = 0; i < kLeftWalksAhead; ++i) PrefetchNextLeftWalk(s);
    lock.lock();   // so that a helper waiting for slots is either told or sees them
    s.helperWake.notify_one();
    return true;
}

// The next record after the cursor's, in its block and at most kPairAhead records on, whose walk is left
// to the encoder; `ahead` tells how many positions on. Only records of the helper's own walks lie
// between, so a walk of another tree than the cursor's may be made together with the cursor's.
constexpr Int32 kPairAhead = 8;

const UInt32* NextLeftWalk(const MatchFinderMtState& s, Int32& ahead)
{
    const UInt32* record = s.cursor + RecordSize(s.cursor);
    for (ahead = 1; ahead <= kPairAhead && record != s.end && record[0] != 0; ++ahead) {
        if (record[1] & kWalkLeft) return record;
        record += RecordSize(record);
    }
    return nullptr;
}

// The walk the helper left to the encoder at the cursor: the record's 2- and 3-byte matches and, when
// `kRecord`, the walk's to `distances`; returns their number.
template <bool kRecord>
UInt32 WalkLeftToEncoder(MatchFinderMtState& s, UInt32* distances)
{
    const UInt32 count = s.cursor[1] & ~kWalkLeft;
    if (s.walkedAhead == s.cursor) {   // made with the walk before it
        s.walkedAhead = nullptr;
        if constexpr (!kRecord) return 0;
        std::memcpy(distances, s.cursor + 2, count * sizeof(UInt32));
        std::memcpy(distances + count, s.aheadMatches.data(), s.aheadCount * sizeof(UInt32));
        return count + s.aheadCount;
    }
    const zubri::DeferredWalk walk = LeftWalkOf(s.cursor);
    const CMatchFinder& f = s.finder;   // only its tables and settings, which stay put
    Int32 ahead = 0;
    if (const UInt32* next = NextLeftWalk(s, ahead)) {
        const zubri::DeferredWalk nextWalk = LeftWalkOf(next);
        if (nextWalk.curMatch != walk.pos) {   // another tree: both walks side by side
            if constexpr (kRecord) std::memcpy(distances, s.cursor + 2, count * sizeof(UInt32));
            UInt32* first = kRecord ? distances + count : s.skippedMatches.data();
            UInt32* second = s.aheadMatches.data();
            zubri::PrefetchingBt4::WalkDeferredPair(walk, s.pointer, first, nextWalk, s.pointer + ahead, second, f.son,
                                                    f.cyclicBufferSize, f.cutValue, s.moved);
            s.walkedAhead = next;
            s.aheadCount = static_cast<UInt32>(second - s.aheadMatches.data());
            return kRecord ? static_cast<UInt32>(first - distances) : 0;
        }
    }
    if constexpr (kRecord) {
        std::memcpy(distances, s.cursor + 2, count * sizeof(UInt32));
        const UInt32* end = zubri::PrefetchingBt4::WalkDeferred<true>(walk, s.pointer, f.son, f.cyclicBufferSize,
                                                                      f.cutValue, s.moved, distances + count);
        return static_cast<UInt32>(end - distances);
    } else {
        zubri::PrefetchingBt4::WalkDeferred<false>(walk, s.pointer, f.son, f.cyclicBufferSize, f.cutValue, s.moved,
                                                   nullptr);
        return 0;
    }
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
    const UInt32 normaliseAfter = gNormaliseAfterBytes.load(std::memory_order_relaxed);
    if (normaliseAfter != 0) {
        zubri::PrefetchingBt4::StartPositionsLater(s.finder, kNormalisingPosition - s.finder.pos - normaliseAfter);
    }
    s.published = s.taken = s.released = 0;
    s.split.sixteenthsToOther = kSixteenthsWalkedByEncoder;
    s.nextBalancePos = s.finder.pos + (s.rebalanceEveryForTesting != 0 ? s.rebalanceEveryForTesting : kBalanceInterval);
    s.helperWaited = s.encoderWaited = {};
    s.helperDraining = false;
    s.cursor = s.end = nullptr;
    s.walkedAhead = nullptr;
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
    UInt32 count = s.cursor[1];
    if (s.splitWalks) PrefetchNextLeftWalk(s);
    if (count & kWalkLeft) {
        count = WalkLeftToEncoder<true>(s, distances);
    } else {
        std::memcpy(distances, s.cursor + 2, count * sizeof(UInt32));
    }
    s.cursor += RecordSize(s.cursor);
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
        if (s.splitWalks) PrefetchNextLeftWalk(s);
        if (s.cursor[1] & kWalkLeft) WalkLeftToEncoder<false>(s, nullptr);
        s.cursor += RecordSize(s.cursor);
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

// Split walks for a finder PrefetchingBt4 serves that has a helper and reads a stream (the moved nodes'
// bytes are read from the window, which then always holds them).
SRes SetUpSplitWalks(MatchFinderMtState& s, UInt32 historySize, ISzAlloc* alloc)
{
    s.splitWalks = s.helperAvailable && s.usePrefetching && !s.finder.directInput &&
                   historySize >= gSplitWalksMinDictionary.load(std::memory_order_relaxed);
    s.blockPositionLimit = UINT32_MAX;
    s.rebalanceEveryForTesting = gRebalanceEveryForTesting.load(std::memory_order_relaxed);
    if (!s.splitWalks) return SZ_OK;
    s.lead = SplitLead(s.finder.cyclicBufferSize);
    s.blockPositionLimit = s.lead / 2;
    const size_t count = MovedNodeCount(historySize);
    if (s.movedPairs == nullptr || s.movedMask + size_t{1} != count) {
        alloc->Free(alloc, s.movedPairs);
        s.movedPairs = static_cast<CLzRef*>(alloc->Alloc(alloc, count * 2 * sizeof(CLzRef)));
        if (s.movedPairs == nullptr) return SZ_ERROR_MEM;
        s.movedMask = static_cast<UInt32>(count - 1);
    }
    s.moved.pairs = s.movedPairs;
    s.moved.mask = s.movedMask;
    return SZ_OK;
}

} // namespace

extern "C" {

void MatchFinderMt_SetSplitWalksMinDictionary(UInt32 historySize)
{
    gSplitWalksMinDictionary.store(historySize, std::memory_order_relaxed);
}

void MatchFinderMt_SetRebalanceEveryForTesting(UInt32 positions)
{
    gRebalanceEveryForTesting.store(positions, std::memory_order_relaxed);
}

void MatchFinderMt_SetNormaliseAfterForTesting(UInt32 bytes)
{
    gNormaliseAfterBytes.store(bytes, std::memory_order_relaxed);
}

size_t MatchFinderMt_HelperBytes(UInt32 historySize)
{
    return kBlockCount * kBlockValues * sizeof(UInt32) + MovedNodeCount(historySize) * 2 * sizeof(CLzRef);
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
        s->helper.Join();
    }
    MatchFinder_Free(&s->finder, alloc);
    alloc->Free(alloc, s->blockMemory);
    alloc->Free(alloc, s->movedPairs);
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
                p->state->helper = zubri::platform::Thread([state = p->state] { HelperThread(state); },
                                                           zubri::platform::Thread::kDefaultStackSize);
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
    if (s.recordLimit * (kMaxStagedRecords + 2) > kBlockValues / 2) return SZ_ERROR_PARAM;
    try {
        s.pairing.staged.resize(s.recordLimit * (kMaxStagedRecords + 1));
        s.aheadMatches.resize(s.recordLimit);
        s.skippedMatches.resize(s.recordLimit);
    } catch (const std::bad_alloc&) {
        return SZ_ERROR_MEM;
    }
    if (s.helperAvailable && s.blockMemory == nullptr) {
        s.blockMemory = static_cast<UInt32*>(alloc->Alloc(alloc, kBlockCount * kBlockValues * sizeof(UInt32)));
        if (s.blockMemory == nullptr) return SZ_ERROR_MEM;
        for (size_t i = 0; i < kBlockCount; ++i) s.blocks[i].values = s.blockMemory + i * kBlockValues;
    }
    MatchFinder_CreateVTable(&s.finder, &s.finderCalls);
    s.usePrefetching = zubri::PrefetchingBt4::Serves(s.finder);
    return SetUpSplitWalks(s, historySize, alloc);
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
