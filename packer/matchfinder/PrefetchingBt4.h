// The SDK's binary-tree match finder with four hash bytes (Bt4), stepped by our own code so that it
// can ask for memory before it needs it. Same results, same tables, same bytes; less waiting.
//
// Almost all of the finder's time is spent waiting for memory: each node of the tree walk is a read in
// the tree (8 bytes somewhere in up to 128 MiB) and one in the window, and the next node depends on
// both. This finder prefetches
//   - the hash table entry of the position 24 ahead, and the tree node and window bytes of that entry's
//     position 10 ahead (where the walk of that position will start), and
//   - during the walk, both children of the node being compared, before knowing which one comes next.
// Prefetching changes no value: the hash tables, the tree and every match list are exactly those of
// the SDK's Bt4_MatchFinder_GetMatches and Bt4_MatchFinder_Skip.
//
// The step that brings the position to the finder's limit (posLimit: reading input, moving the window,
// wrapping the tree, normalising positions) and the few last positions where fewer than four bytes
// remain are left to the SDK's own functions, so those are handled exactly as LzFind.c handles them.
#ifndef ZUBRI_PREFETCHING_BT4_H
#define ZUBRI_PREFETCHING_BT4_H

#include <lzma/LzFind.h>

#include <array>

namespace zubri {

// Which tree walks a second thread makes when the walks are split between two threads. The trees of
// different hash values share no node, so each tree can be walked by one thread, in position order,
// while the other thread walks the others. Which trees go to which thread depends on the hash value
// alone, and may change only while neither thread walks.
struct TreeSplit {
    UInt32 sixteenthsToOther = 0;   // of the hash values

    bool OtherWalks(UInt32 hashValue) const { return ((hashValue * 0x9E3779B1u) >> 28) < sixteenthsToOther; }
};

// The walk a position left to the other thread: what Step knew when it reached the tree.
struct DeferredWalk {
    UInt32 lenLimit;
    UInt32 curMatch;   // the tree's newest position before this one
    UInt32 pos;
    UInt32 cyclicPos;
    UInt32 maxLen;     // lengths above it are recorded; 0 when the walk records nothing
};

// Where the other thread finds the tree node pairs of positions before `end`: at
// pairs[2 * (position & mask)], copied out of the tree before the stepping thread took their slots over.
struct MovedNodes {
    CLzRef* pairs = nullptr;
    UInt32 mask = 0;
    UInt32 end = 0;
};

// The 4-byte hash value of the position at `cur`, as the SDK's Bt4 computes it.
inline UInt32 Hash4Value(const CMatchFinder& f, const Byte* cur)
{
    return (f.crc[cur[0]] ^ cur[1] ^ (static_cast<UInt32>(cur[2]) << 8) ^ (f.crc[cur[3]] << 5)) & f.hashMask;
}

class PrefetchingBt4 {
public:
    // Whether `finder` is one this stepper serves (a binary tree with four hash bytes); for any other
    // the SDK's calls are used as they are.
    static bool Serves(const CMatchFinder& finder);

    // What the SDK's GetMatches and Skip do on `finder`; `sdk` holds the SDK's calls for it.
    UInt32 GetMatches(CMatchFinder& finder, const IMatchFinder& sdk, UInt32* distances);
    void Skip(CMatchFinder& finder, const IMatchFinder& sdk, UInt32 count);

    // Moves a freshly initialised finder's positions `offset` later, as if it had started there: the
    // SDK's finder only ever uses differences of positions (its normalisation relies on that), so every
    // match list stays the same while positions reach the normalising step sooner. For tests.
    static void StartPositionsLater(CMatchFinder& finder, UInt32 offset);

    // Whether the finder's next step moves its window to the start or normalises positions (as it
    // reaches the limit, posLimit): the window's bytes and every position in the tables change.
    static bool StepMovesWindowOrNormalises(const CMatchFinder& finder);

    // GetMatches, except that the walk of a tree `split` gives to the other thread is left out: the
    // position's 2- and 3-byte matches are written, and `deferred` tells what walk is left. Returns the
    // number of values written and whether the walk was left. A step that moves the window or
    // normalises is the SDK's, which walks whatever tree it meets: its caller makes sure no other
    // thread walks or reads the window then.
    UInt32 GetMatchesOrDefer(CMatchFinder& finder, const IMatchFinder& sdk, UInt32* distances, const TreeSplit& split,
                             DeferredWalk& deferred, bool& isDeferred);

    // GetMatchesOrDefer, except that no walk is made, of this thread's trees either: `isLeft` says
    // whether a walk is left in `walk`, `own` whether it is this thread's (WalkOwn, WalkOwnPair).
    UInt32 GetMatchesLeavingWalk(CMatchFinder& finder, const IMatchFinder& sdk, UInt32* distances,
                                 const TreeSplit& split, DeferredWalk& walk, bool& isLeft, bool& own);

    // This thread's walk left by GetMatchesLeavingWalk, its matches written from `distances` on; returns
    // their end. Its tree's nodes are all in their slots.
    static UInt32* WalkOwn(const DeferredWalk& walk, const Byte* cur, CLzRef* son, UInt32 cyclicSize,
                           UInt32 cutValue, UInt32* distances);

    // Two of this thread's walks of different trees, side by side: while one waits for memory the other
    // compares. Each one's matches are written from its `distances` on, which is moved to their end.
    static void WalkOwnPair(const DeferredWalk& a, const Byte* curA, UInt32*& distancesA, const DeferredWalk& b,
                            const Byte* curB, UInt32*& distancesB, CLzRef* son, UInt32 cyclicSize, UInt32 cutValue);

    // The other thread's walk of a position that GetMatchesOrDefer left: the tree update and, when
    // `kRecord` and the walk records, the matches it would have written from `distances` on; returns
    // the end of what was written. `cur` is the position in the window; `son`, `cyclicSize` and
    // `cutValue` are the finder's.
    template <bool kRecord>
    static UInt32* WalkDeferred(const DeferredWalk& walk, const Byte* cur, CLzRef* son, UInt32 cyclicSize,
                                UInt32 cutValue, const MovedNodes& moved, UInt32* distances);

    // Two walks GetMatchesOrDefer left, of different trees, side by side, recording from their
    // `distances` on (moved to the ends), as WalkOwnPair.
    static void WalkDeferredPair(const DeferredWalk& a, const Byte* curA, UInt32*& distancesA, const DeferredWalk& b,
                                 const Byte* curB, UInt32*& distancesB, CLzRef* son, UInt32 cyclicSize,
                                 UInt32 cutValue, const MovedNodes& moved);

    // Asks for the memory WalkDeferred will first need for `walk`.
    static void PrefetchDeferred(const DeferredWalk& walk, const Byte* cur, CLzRef* son, UInt32 cyclicSize,
                                 const MovedNodes& moved);

private:
    template <bool kRecord, bool kSplit, bool kLeaveOwn>
    UInt32 Step(CMatchFinder& finder, UInt32* distances, const TreeSplit* split, DeferredWalk* deferred,
                bool* isDeferred, bool* own);
    template <bool kLeaveOwn>
    UInt32 StepSplit(CMatchFinder& finder, const IMatchFinder& sdk, UInt32* distances, const TreeSplit& split,
                     DeferredWalk& deferred, bool& isDeferred, bool* own);
    void PrefetchAhead(const CMatchFinder& finder, const TreeSplit* split);

    // The 4-byte hash of the positions ahead, by position modulo the ring's size. Only hints: a stale
    // entry costs a useless prefetch, never a different result.
    std::array<UInt32, 64> aheadHash_{};
};

} // namespace zubri

#endif
