// The LZMA SDK encoder's settings for one entry. Only source files include this header: on Windows the
// SDK's headers bring <windows.h>, whose macros rename calls such as DeleteFile in whatever includes them.
#pragma once

#include <lzma/LzmaEnc.h>

#include <cstdint>

namespace zubri {

// The encoder settings for a file of this size: level 5, lc 3, lp 0, pb 2, normal mode, BT4, 32 fast
// bytes, 32 match-finder cycles, no end marker, and ChooseDictionarySize's dictionary; two threads in the
// SDK's sense, which gives the encoder our match finder (LzFindMt.h: the SDK's binary tree stepped with
// prefetching, on a helper thread when one may run), or one, the SDK's own finder. Same bytes either way.
CLzmaEncProps EncoderSettings(uint64_t size, bool ourMatchFinder = true);

// The allocator the packer gives the encoder for its large blocks (window, hash tables, tree): page
// memory from the platform, counted against the packing's memory and kept for the next entry.
ISzAlloc* LargeBlockAllocator();

} // namespace zubri
