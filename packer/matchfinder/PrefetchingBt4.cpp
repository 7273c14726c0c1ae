// The SDK's Bt4 match finder with prefetching; what it does and why the results stay the same is told
// in PrefetchingBt4.h. The order of reads and writes of the tables is the SDK's; the only additions are
// prefetches and reads whose values serve as prefetch addresses alone.
#include "packer/matchfinder/PrefetchingBt4.h"

#include <lzma/LzHash.h>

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

// The walk down the binary tree of one position: LzFind.c's GetMatchesSpec1 when `kRecord` (the match
// list is written from `distances` on, lengths above `maxLen`), its SkipMatchesSpec otherwise; both
// re-link the tree the same way. Before comparing a node it asks for both of the node's children.
template <bool kRecord>
UInt32* WalkTree(UInt32 lenLimit, UInt32 curMatch, UInt32 pos, const Byte* cur, CLzRef* son, UInt32 cyclicPos,
                 UInt32 cyclicSize, UInt32 cutValue, UInt32* distances, UInt32 maxLen)
{
    CLzRef* ptr0 = son + (cyclicPos << 1) + 1;
    CLzRef* ptr1 = son + (cyclicPos << 1);
    UInt32 len0 = 0;
    UInt32 len1 = 0;
    for (;;) {
        const UInt32 delta = pos - curMatch;
        if (cutValue-- == 0 || delta >= cyclicSize) {
            *ptr0 = *ptr1 = 0;   // kEmptyHashValue
            return distances;
        }
        CLzRef* pair = NodeBehind(son, cyclicPos, cyclicSize, delta);
        const Byte* pb = cur - delta;
        UInt32 len = len0 < len1 ? len0 : len1;
        for (const UInt32 child : {pair[0], pair[1]}) {
            const UInt32 childDelta = pos - child;
            if (childDelta < cyclicSize) {
                __builtin_prefetch(NodeBehind(son, cyclicPos, cyclicSize, childDelta));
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
                        return distances;
                    }
                }
            } else {
                while (++len != lenLimit)
                    if (pb[len] != cur[len]) break;
                if (len == lenLimit) {
                    *ptr1 = pair[0];
                    *ptr0 = pair[1];
                    return distances;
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
    }
}

} // namespace

bool PrefetchingBt4::Serves(const CMatchFinder& finder)
{
    return finder.btMode != 0 && finder.numHashBytes == 4;
}

void PrefetchingBt4::PrefetchAhead(const CMatchFinder& f)
{
    const UInt32 cyclicSize = f.cyclicBufferSize;
    if (f.streamPos - f.pos < kHashAhead + 4 || cyclicSize <= kHashAhead) return;
    const Byte* cur = f.buffer;
    const Byte* ahead = cur + kHashAhead;
    const UInt32 hashAhead =
        (f.crc[ahead[0]] ^ ahead[1] ^ (static_cast<UInt32>(ahead[2]) << 8) ^ (f.crc[ahead[3]] << 5)) & f.hashMask;
    aheadHash_[(f.pos + kHashAhead) % aheadHash_.size()] = hashAhead;
    __builtin_prefetch(f.hash + kFix4HashSize + hashAhead);

    // The position kWalkAhead ahead will most likely start its walk at the entry read now.
    const UInt32 target = f.pos + kWalkAhead;
    const UInt32 head = f.hash[kFix4HashSize + (aheadHash_[target % aheadHash_.size()] & f.hashMask)];
    const UInt32 delta = target - head;
    if (delta <= kWalkAhead || delta >= cyclicSize) return;   // still in cache, or no walk there
    UInt32 targetCyclicPos = f.cyclicBufferPos + kWalkAhead;
    if (targetCyclicPos >= cyclicSize) targetCyclicPos -= cyclicSize;
    __builtin_prefetch(NodeBehind(f.son, targetCyclicPos, cyclicSize, delta));
    __builtin_prefetch(cur + kWalkAhead - delta);
}

// One position of Bt4_MatchFinder_GetMatches (kRecord) or Bt4_MatchFinder_Skip, for a position whose
// step does not reach the finder's limit and with at least four bytes to match.
template <bool kRecord>
UInt32 PrefetchingBt4::Step(CMatchFinder& f, UInt32* distances)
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
    if (recordTree) {
        offset = static_cast<UInt32>(WalkTree<true>(lenLimit, curMatch, pos, cur, f.son, f.cyclicBufferPos,
                                                    f.cyclicBufferSize, f.cutValue, distances + offset, maxLen) -
                                     distances);
    } else {
        WalkTree<false>(lenLimit, curMatch, pos, cur, f.son, f.cyclicBufferPos, f.cyclicBufferSize, f.cutValue,
                        nullptr, 0);
    }
    ++f.cyclicBufferPos;
    ++f.buffer;
    ++f.pos;
    return offset;
}

UInt32 PrefetchingBt4::GetMatches(CMatchFinder& f, const IMatchFinder& sdk, UInt32* distances)
{
    if (f.lenLimit < 4 || f.pos + 1 == f.posLimit) return sdk.GetMatches(&f, distances);
    PrefetchAhead(f);
    return Step<true>(f, distances);
}

void PrefetchingBt4::Skip(CMatchFinder& f, const IMatchFinder& sdk, UInt32 count)
{
    for (; count > 0; --count) {
        if (f.lenLimit < 4 || f.pos + 1 == f.posLimit) {
            sdk.Skip(&f, 1);
        } else {
            PrefetchAhead(f);
            Step<false>(f, nullptr);
        }
    }
}

} // namespace zubri
