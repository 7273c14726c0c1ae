// The SDK's Bt4 match finder with prefetching; what it does and why the results stay the same is told
// in PrefetchingBt4.h. The order of reads and writes of the tables is the SDK's; the only additions are
// prefetches and reads whose values serve as prefetch addresses alone.
#include "packer/matchfinder/PrefetchingBt4.h"

#include <lzma/LzHash.h>

#include <algorithm>

namespace zubri {
namespace {

// How far ahead of the current position the hash table entry, and the first node of the walk, are asked
// for: far enough for memory to answer, near enough that the entry is rarely replaced in between.
constexpr UInt32 kHashAhead = 24;
constexpr UInt32 kWalkAhead = 10;

// The tree node pair of the position `delta` behind the one at `cyclicPos`.
inline CLzRef* NodeBehind(CLzRef* son, UInt32 cyclicPos, UInt32 cyclicSize, UInt32 delta)
{
    return son + ((cyclicPos - delta + (delta > cyclicPos ? cyclicSize : 0)) << 1);
}

// Where the walk finds the node pair of the position `delta` behind the walking one: in the tree's
// slots, ...
struct TreeSlots {
    CLzRef* son;
    UInt32 cyclicPos;
    UInt32 cyclicSize;

    CLzRef* operator()(UInt32 delta) const { return NodeBehind(son, cyclicPos, cyclicSize, delta); }
};

// ... or, for a position whose slot the stepping thread may have taken over, where it was moved to.
struct SlotsOrMoved {
    TreeSlots slots;
    const MovedNodes* moved;
    UInt32 pos;

    CLzRef* operator()(UInt32 delta) const
    {
        const UInt32 node = pos - delta;
        return node < moved->end ? moved->pairs + 2 * (node & moved->mask) : slots(delta);
    }
};

// The walk down the binary tree of one position, node by node: LzFind.c's GetMatchesSpec1 when
// `kRecord` (the match list is written from `distances` on, lengths above `maxLen`), its SkipMatchesSpec
// otherwise; both re-link the tree the same way. Before comparing a node it asks for both of the node's
// children. A walk that can be resumed, so that two walks of different trees can go side by side, each
// waiting for memory while the other compares.
template <bool kRecord, typename Nodes>
struct TreeWalk {
    UInt32 lenLimit;
    UInt32 curMatch;
    UInt32 pos;
    const Byte* cur;
    Nodes nodes;
    UInt32 cyclicSize;
    UInt32 cutValue;
    UInt32* distances;
    UInt32 maxLen;
    CLzRef* ptr0;
    CLzRef* ptr1;
    UInt32 len0 = 0;
    UInt32 len1 = 0;

    TreeWalk(UInt32 lenLimit_, UInt32 curMatch_, UInt32 pos_, const Byte* cur_, CLzRef* ownPair, const Nodes& nodes_,
             UInt32 cyclicSize_, UInt32 cutValue_, UInt32* distances_, UInt32 maxLen_)
        : lenLimit(lenLimit_), curMatch(curMatch_), pos(pos_), cur(cur_), nodes(nodes_), cyclicSize(cyclicSize_),
          cutValue(cutValue_), distances(distances_), maxLen(maxLen_), ptr0(ownPair + 1), ptr1(ownPair)
    {
    }

    // Compares the next node; false when the walk has ended.
    [[gnu::always_inline]] bool Next()
    {
        const UInt32 delta = pos - curMatch;
        if (cutValue-- == 0 || delta >= cyclicSize) {
            *ptr0 = *ptr1 = 0;   // kEmptyHashValue
            return false;
        }
        CLzRef* pair = nodes(delta);
        const Byte* pb = cur - delta;
        UInt32 len = len0 < len1 ? len0 : len1;
        for (const UInt32 child : {pair[0], pair[1]}) {
            const UInt32 childDelta = pos - child;
            if (childDelta < cyclicSize) {
                __builtin_prefetch(nodes(childDelta));
                __builtin_prefetch(cur - childDelta + len);
            }
        }
        if (pb[len] == cur[len]) {
            if constexpr (kRecord) {
                if (++len != lenLimit && pb[len] == cur[len])
                    while (++len != lenLimit)
                        if (pb[len] != cur[len]) break;
                if (maxLen < len) {
                    *distances++ = maxLen = len;
                    *distances++ = delta - 1;
                    if (len == lenLimit) {
                        *ptr1 = pair[0];
                        *ptr0 = pair[1];
                        return false;
                    }
                }
            } else {
                while (++len != lenLimit)
                    if (pb[len] != cur[len]) break;
                if (len == lenLimit) {
                    *ptr1 = pair[0];
                    *ptr0 = pair[1];
                    return false;
                }
            }
        }
        if (pb[len] < cur[len]) {
            *ptr1 = curMatch;
            ptr1 = pair + 1;
            curMatch = *ptr1;
            len1 = len;
        } else {
            *ptr0 = curMatch;
            ptr0 = pair;
            curMatch = *ptr0;
            len0 = len;
        }
        return true;
    }
};

// A whole walk; returns the end of the match list written. Always inlined: the walk is the finder's
// inner loop, and a call to it made many files pack 4% slower.
template <bool kRecord, typename Nodes>
[[gnu::always_inline]] inline UInt32* WalkTree(UInt32 lenLimit, UInt32 curMatch, UInt32 pos, const Byte* cur,
                                               CLzRef* ownPair, const Nodes& nodes, UInt32 cyclicSize,
                                               UInt32 cutValue, UInt32* distances, UInt32 maxLen)
{
    TreeWalk<kRecord, Nodes> walk(lenLimit, curMatch, pos, cur, ownPair, nodes, cyclicSize, cutValue, distances, maxLen);
    while (walk.Next()) {
    }
    return walk.distances;
}

// LzFind.c's largest position, at which it normalises positions.
constexpr UInt32 kLastPosition = 0xFFFFFFFF;

// What LzFind.c's MatchFinder_SetLimits does: the next position at which the finder must read input,
// move its window, wrap its ring of tree slots or normalise, and the longest match up to there.
void SetLimits(CMatchFinder& f)
{
    UInt32 limit = std::min(kLastPosition - f.pos, f.cyclicBufferSize - f.cyclicBufferPos);
    UInt32 available = f.streamPos - f.pos;
    if (available <= f.keepSizeAfter) {
        if (available > 0) available = 1;
    } else {
        available -= f.keepSizeAfter;
    }
    limit = std::min(limit, available);
    f.lenLimit = std::min(f.streamPos - f.pos, f.matchMaxLen);
    f.posLimit = f.pos + limit;
}

// What LzFind.c does after a step reaches the limit, for a step that neither moves the window nor
// normalises positions: reads more input when due, wraps the ring of slots, sets the next limit.
void CheckLimitsWithoutMove(CMatchFinder& f)
{
    if (!f.streamEndWasReached && f.keepSizeAfter == f.streamPos - f.pos) MatchFinder_ReadIfRequired(&f);
    if (f.cyclicBufferPos == f.cyclicBufferSize) f.cyclicBufferPos = 0;
    SetLimits(f);
}

} // namespace

bool PrefetchingBt4::StepMovesWindowOrNormalises(const CMatchFinder& f)
{
    if (f.pos + 1 != f.posLimit) return false;
    if (f.pos + 1 == kLastPosition) return true;
    if (f.streamEndWasReached || f.directInput) return false;
    const UInt32 pos = f.pos + 1;
    const Byte* buffer = f.buffer + 1;
    return f.streamPos - pos == f.keepSizeAfter &&
           static_cast<size_t>(f.bufferBase + f.blockSize - buffer) <= f.keepSizeAfter;
}

void PrefetchingBt4::StartPositionsLater(CMatchFinder& f, UInt32 offset)
{
    f.pos += offset;
    f.streamPos += offset;
    SetLimits(f);
}

bool PrefetchingBt4::Serves(const CMatchFinder& finder)
{
    return finder.btMode != 0 && finder.numHashBytes == 4;
}

void PrefetchingBt4::PrefetchAhead(const CMatchFinder& f, const TreeSplit* split)
{
    const UInt32 cyclicSize = f.cyclicBufferSize;
    if (f.streamPos - f.pos < kHashAhead + 4 || cyclicSize <= kHashAhead) return;
    const Byte* cur = f.buffer;
    const Byte* ahead = cur + kHashAhead;
    const UInt32 hashAhead = Hash4Value(f, ahead);
    aheadHash_[(f.pos + kHashAhead) % aheadHash_.size()] = hashAhead;
    __builtin_prefetch(f.hash + kFix4HashSize + hashAhead);

    // The position kWalkAhead ahead will most likely start its walk at the entry read now.
    const UInt32 target = f.pos + kWalkAhead;
    const UInt32 targetHash = aheadHash_[target % aheadHash_.size()] & f.hashMask;
    if (split != nullptr && split->OtherWalks(targetHash)) return;   // not walked on this thread
    const UInt32 head = f.hash[kFix4HashSize + targetHash];
    const UInt32 delta = target - head;
    if (delta <= kWalkAhead || delta >= cyclicSize) return;   // still in cache, or no walk there
    UInt32 targetCyclicPos = f.cyclicBufferPos + kWalkAhead;
    if (targetCyclicPos >= cyclicSize) targetCyclicPos -= cyclicSize;
    __builtin_prefetch(NodeBehind(f.son, targetCyclicPos, cyclicSize, delta));
    __builtin_prefetch(cur + kWalkAhead - delta);
}

// One position of Bt4_MatchFinder_GetMatches (kRecord) or Bt4_MatchFinder_Skip, for a position whose
// step does not reach the finder's limit and with at least four bytes to match. With `kSplit`, a tree
// `split` gives to the other thread is not walked; `deferred` then tells what walk is left. With
// `kLeaveOwn` no walk is made: `deferred` tells it, and `own` whether it is this thread's.
template <bool kRecord, bool kSplit, bool kLeaveOwn>
UInt32 PrefetchingBt4::Step(CMatchFinder& f, UInt32* distances, const TreeSplit* split, DeferredWalk* deferred,
                            bool* isDeferred, bool* own)
{
    const CMatchFinder* p = &f;   // for the SDK's hash macro
    const Byte* cur = f.buffer;
    UInt32 hash2Value;
    UInt32 hash3Value;
    UInt32 hashValue;
    HASH4_CALC;
    CLzRef* hash = f.hash;
    const UInt32 pos = f.pos;
    UInt32 delta2 = pos - hash[hash2Value];
    const UInt32 delta3 = pos - hash[kFix3HashSize + hash3Value];
    const UInt32 curMatch = hash[kFix4HashSize + hashValue];
    hash[hash2Value] = hash[kFix3HashSize + hash3Value] = hash[kFix4HashSize + hashValue] = pos;

    const UInt32 lenLimit = f.lenLimit;
    UInt32 offset = 0;
    bool recordTree = kRecord;
    UInt32 maxLen = 1;
    if constexpr (kRecord) {
        // The 2- and 3-byte matches the tree cannot give, as LzFind.c finds them.
        if (delta2 < f.cyclicBufferSize && *(cur - delta2) == *cur) {
            distances[0] = maxLen = 2;
            distances[1] = delta2 - 1;
            offset = 2;
        }
        if (delta2 != delta3 && delta3 < f.cyclicBufferSize && *(cur - delta3) == *cur) {
            maxLen = 3;
            distances[offset + 1] = delta3 - 1;
            offset += 2;
            delta2 = delta3;
        }
        if (offset != 0) {
            for (; maxLen != lenLimit; maxLen++)
                if (cur[static_cast<ptrdiff_t>(maxLen) - delta2] != cur[maxLen]) break;
            distances[offset - 2] = maxLen;
            if (maxLen == lenLimit) recordTree = false;
        }
        if (maxLen < 3) maxLen = 3;
    }
    bool walked = true;
    if constexpr (kSplit) {
        const bool other = split->OtherWalks(hashValue);
        if (other || kLeaveOwn) {
            *deferred = DeferredWalk{lenLimit, curMatch, pos, f.cyclicBufferPos, recordTree ? maxLen : 0};
            *isDeferred = true;
            if constexpr (kLeaveOwn) *own = !other;
            walked = false;
        }
    }
    if (walked) {
        const TreeSlots slots{f.son, f.cyclicBufferPos, f.cyclicBufferSize};
        CLzRef* ownPair = f.son + (f.cyclicBufferPos << 1);
        if (recordTree) {
            offset = static_cast<UInt32>(WalkTree<true>(lenLimit, curMatch, pos, cur, ownPair, slots,
                                                        f.cyclicBufferSize, f.cutValue, distances + offset, maxLen) -
                                         distances);
        } else {
            WalkTree<false>(lenLimit, curMatch, pos, cur, ownPair, slots, f.cyclicBufferSize, f.cutValue, nullptr, 0);
        }
    }
    ++f.cyclicBufferPos;
    ++f.buffer;
    ++f.pos;
    return offset;
}

UInt32 PrefetchingBt4::GetMatches(CMatchFinder& f, const IMatchFinder& sdk, UInt32* distances)
{
    if (f.lenLimit < 4 || f.pos + 1 == f.posLimit) return sdk.GetMatches(&f, distances);
    PrefetchAhead(f, nullptr);
    return Step<true, false, false>(f, distances, nullptr, nullptr, nullptr, nullptr);
}

void PrefetchingBt4::Skip(CMatchFinder& f, const IMatchFinder& sdk, UInt32 count)
{
    for (; count > 0; --count) {
        if (f.lenLimit < 4 || f.pos + 1 == f.posLimit) {
            sdk.Skip(&f, 1);
        } else {
            PrefetchAhead(f, nullptr);
            Step<false, false, false>(f, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

template <bool kLeaveOwn>
UInt32 PrefetchingBt4::StepSplit(CMatchFinder& f, const IMatchFinder& sdk, UInt32* distances, const TreeSplit& split,
                                 DeferredWalk& deferred, bool& isDeferred, bool* own)
{
    isDeferred = false;
    if (StepMovesWindowOrNormalises(f)) return sdk.GetMatches(&f, distances);
    UInt32 count = 0;
    if (f.lenLimit < 4) {   // too near the end for a match: the position goes into no tree
        ++f.cyclicBufferPos;
        ++f.buffer;
        ++f.pos;
    } else {
        PrefetchAhead(f, &split);
        count = Step<true, true, kLeaveOwn>(f, distances, &split, &deferred, &isDeferred, own);
    }
    if (f.pos == f.posLimit) CheckLimitsWithoutMove(f);
    return count;
}

UInt32 PrefetchingBt4::GetMatchesOrDefer(CMatchFinder& f, const IMatchFinder& sdk, UInt32* distances,
                                         const TreeSplit& split, DeferredWalk& deferred, bool& isDeferred)
{
    return StepSplit<false>(f, sdk, distances, split, deferred, isDeferred, nullptr);
}

UInt32 PrefetchingBt4::GetMatchesLeavingWalk(CMatchFinder& f, const IMatchFinder& sdk, UInt32* distances,
                                             const TreeSplit& split, DeferredWalk& walk, bool& isLeft, bool& own)
{
    own = false;
    return StepSplit<true>(f, sdk, distances, split, walk, isLeft, &own);
}

UInt32* PrefetchingBt4::WalkOwn(const DeferredWalk& walk, const Byte* cur, CLzRef* son, UInt32 cyclicSize,
                                UInt32 cutValue, UInt32* distances)
{
    const TreeSlots slots{son, walk.cyclicPos, cyclicSize};
    CLzRef* ownPair = son + (walk.cyclicPos << 1);
    if (walk.maxLen != 0)
        return WalkTree<true>(walk.lenLimit, walk.curMatch, walk.pos, cur, ownPair, slots, cyclicSize, cutValue,
                              distances, walk.maxLen);
    WalkTree<false>(walk.lenLimit, walk.curMatch, walk.pos, cur, ownPair, slots, cyclicSize, cutValue, nullptr, 0);
    return distances;
}

namespace {

// Two recording walks of different trees, side by side, each from its `distances` on, which is moved to
// the end of its matches.
template <typename Nodes>
void WalkSideBySide(const DeferredWalk& a, const Byte* curA, const Nodes& nodesA, UInt32*& distancesA,
                    const DeferredWalk& b, const Byte* curB, const Nodes& nodesB, UInt32*& distancesB, CLzRef* son,
                    UInt32 cyclicSize, UInt32 cutValue)
{
    // The second position's slot still holds the node of the position cyclicSize before it, which the
    // first walk may still reach (and re-link): the second walk's own pair goes into its slot only once
    // both walks are made, as if they had been made one after the other.
    CLzRef secondPair[2];
    using Walk = TreeWalk<true, Nodes>;
    Walk first(a.lenLimit, a.curMatch, a.pos, curA, son + (a.cyclicPos << 1), nodesA, cyclicSize, cutValue,
               distancesA, a.maxLen);
    Walk second(b.lenLimit, b.curMatch, b.pos, curB, secondPair, nodesB, cyclicSize, cutValue, distancesB, b.maxLen);
    bool firstGoes = true;
    bool secondGoes = true;
    while (firstGoes && secondGoes) {
        firstGoes = first.Next();
        secondGoes = second.Next();
    }
    while (firstGoes && first.Next()) {
    }
    while (secondGoes && second.Next()) {
    }
    son[2 * size_t{b.cyclicPos}] = secondPair[0];
    son[2 * size_t{b.cyclicPos} + 1] = secondPair[1];
    distancesA = first.distances;
    distancesB = second.distances;
}

} // namespace

void PrefetchingBt4::WalkOwnPair(const DeferredWalk& a, const Byte* curA, UInt32*& distancesA, const DeferredWalk& b,
                                 const Byte* curB, UInt32*& distancesB, CLzRef* son, UInt32 cyclicSize,
                                 UInt32 cutValue)
{
    if (a.maxLen == 0 || b.maxLen == 0) {   // a walk that records nothing: rare, one after the other
        distancesA = WalkOwn(a, curA, son, cyclicSize, cutValue, distancesA);
        distancesB = WalkOwn(b, curB, son, cyclicSize, cutValue, distancesB);
        return;
    }
    WalkSideBySide(a, curA, TreeSlots{son, a.cyclicPos, cyclicSize}, distancesA, b, curB,
                   TreeSlots{son, b.cyclicPos, cyclicSize}, distancesB, son, cyclicSize, cutValue);
}

void PrefetchingBt4::WalkDeferredPair(const DeferredWalk& a, const Byte* curA, UInt32*& distancesA,
                                      const DeferredWalk& b, const Byte* curB, UInt32*& distancesB, CLzRef* son,
                                      UInt32 cyclicSize, UInt32 cutValue, const MovedNodes& moved)
{
    if (a.maxLen == 0 || b.maxLen == 0) {
        distancesA = WalkDeferred<true>(a, curA, son, cyclicSize, cutValue, moved, distancesA);
        distancesB = WalkDeferred<true>(b, curB, son, cyclicSize, cutValue, moved, distancesB);
        return;
    }
    WalkSideBySide(a, curA, SlotsOrMoved{{son, a.cyclicPos, cyclicSize}, &moved, a.pos}, distancesA, b, curB,
                   SlotsOrMoved{{son, b.cyclicPos, cyclicSize}, &moved, b.pos}, distancesB, son, cyclicSize,
                   cutValue);
}

template <bool kRecord>
UInt32* PrefetchingBt4::WalkDeferred(const DeferredWalk& walk, const Byte* cur, CLzRef* son, UInt32 cyclicSize,
                                     UInt32 cutValue, const MovedNodes& moved, UInt32* distances)
{
    const SlotsOrMoved nodes{{son, walk.cyclicPos, cyclicSize}, &moved, walk.pos};
    CLzRef* ownPair = son + (walk.cyclicPos << 1);
    if (kRecord && walk.maxLen != 0)
        return WalkTree<true>(walk.lenLimit, walk.curMatch, walk.pos, cur, ownPair, nodes, cyclicSize, cutValue,
                              distances, walk.maxLen);
    WalkTree<false>(walk.lenLimit, walk.curMatch, walk.pos, cur, ownPair, nodes, cyclicSize, cutValue, nullptr, 0);
    return distances;
}

void PrefetchingBt4::PrefetchDeferred(const DeferredWalk& walk, const Byte* cur, CLzRef* son, UInt32 cyclicSize,
                                      const MovedNodes& moved)
{
    const UInt32 delta = walk.pos - walk.curMatch;
    if (delta >= cyclicSize) return;
    const SlotsOrMoved nodes{{son, walk.cyclicPos, cyclicSize}, &moved, walk.pos};
    __builtin_prefetch(nodes(delta));
    __builtin_prefetch(cur - delta);
}

template UInt32* PrefetchingBt4::WalkDeferred<true>(const DeferredWalk&, const Byte*, CLzRef*, UInt32, UInt32,
                                                    const MovedNodes&, UInt32*);
template UInt32* PrefetchingBt4::WalkDeferred<false>(const DeferredWalk&, const Byte*, CLzRef*, UInt32, UInt32,
                                                     const MovedNodes&, UInt32*);

} // namespace zubri
