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

class PrefetchingBt4 {
public:
    // Whether `finder` is one this stepper serves (a binary tree with four hash bytes); for any other
    // the SDK's calls are used as they are.
    static bool Serves(const CMatchFinder& finder);

    // What the SDK's GetMatches and Skip do on `finder`; `sdk` holds the SDK's calls for it.
    UInt32 GetMatches(CMatchFinder& finder, const IMatchFinder& sdk, UInt32* distances);
    void Skip(CMatchFinder& finder, const IMatchFinder& sdk, UInt32 count);

private:
    template <bool kRecord>
    UInt32 Step(CMatchFinder& finder, UInt32* distances);
    void PrefetchAhead(const CMatchFinder& finder);

    // The 4-byte hash of the positions ahead, by position modulo the ring's size. Only hints: a stale
    // entry costs a useless prefetch, never a different result.
    std::array<UInt32, 64> aheadHash_{};
};

} // namespace zubri

#endif
