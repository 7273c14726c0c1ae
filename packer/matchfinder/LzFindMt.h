/* The LZMA encoder's multi-threaded match finder.

   LzmaEnc.c, built without _7ZIP_ST, includes this header and drives CMatchFinderMt through the
   functions below when the encoder is given more than one thread. A helper thread runs the encoder's
   ordinary match finder (a private copy of its CMatchFinder) ahead of the encoder and records, for
   every position in order, the bytes available there and the match list; the encoder's GetMatches
   copies a record and its Skip steps over records. Skipping a position updates the finder's tree and
   hashes exactly as searching it does, so the encoder sees what the single-threaded finder would
   give it and writes the same bytes. The packer's finder (a binary tree, four hash bytes) is stepped
   by PrefetchingBt4, which gives the SDK's results with less waiting for memory, and with a large
   dictionary the walks of its trees are split between the two threads: the helper leaves those of
   some hash values to the encoder's thread (see LzFindMt.cpp).

   The helper thread runs only while it holds a processor (see ProcessorBudget.h); without one, the
   finder runs on the encoder's thread, and it can change between the two at any record boundary. An
   encoder that is never to have the thread (ScopedHelperBudget::NoHelperThread) gets neither the thread
   nor the record blocks: it runs the same finder on its own thread, for the SDK's single-threaded
   encoder's memory. */
#ifndef ZUBRI_LZ_FIND_MT_H
#define ZUBRI_LZ_FIND_MT_H

#include <lzma/LzFind.h>

#ifdef __cplusplus
extern "C" {
#endif

struct MatchFinderMtState;

typedef struct
{
  /* The encoder's own finder, set by the encoder after MatchFinderMt_Construct: its settings and
     input stream are taken over by MatchFinderMt_Create, and read errors are reported in its result. */
  CMatchFinder *MatchFinder;
  struct MatchFinderMtState *state; /* the finder copy, the records and the helper thread; NULL until created */
} CMatchFinderMt;

void MatchFinderMt_Construct(CMatchFinderMt *p);
/* Stops and ends the helper thread and frees everything MatchFinderMt_Create took from alloc. */
void MatchFinderMt_Destruct(CMatchFinderMt *p, ISzAlloc *alloc);
/* Takes the window and tables of a finder made by MatchFinder_Create with the same arguments, plus
   the record blocks and moved nodes (MatchFinderMt_HelperBytes) when it may have a helper thread, from alloc; starts
   that thread (idle). */
SRes MatchFinderMt_Create(CMatchFinderMt *p, UInt32 historySize, UInt32 keepAddBufferBefore,
    UInt32 matchMaxLen, UInt32 keepAddBufferAfter, ISzAlloc *alloc);
void MatchFinderMt_CreateVTable(CMatchFinderMt *p, IMatchFinder *vTable);
/* The encoder is done with its input: the helper thread stops (it stays idle until destructed). */
void MatchFinderMt_ReleaseStream(CMatchFinderMt *p);

/* Bytes a finder with this dictionary and a helper thread takes besides the single-threaded finder's
   window and tables: its record blocks (1 MiB)
   and its moved nodes (up to 4 MiB, reached at a 4 MiB dictionary). */
size_t MatchFinderMt_HelperBytes(UInt32 historySize);

/* Finders created from now on split their tree walks between the two threads when their dictionary is
   at least `historySize` bytes (8 MiB unless set); the bytes are the same either way. */
void MatchFinderMt_SetSplitWalksMinDictionary(UInt32 historySize);

/* Tests: finders created from now on with split walks move the split between the threads after every
   `positions` positions, whatever the threads wait (0: only as their waiting asks). */
void MatchFinderMt_SetRebalanceEveryForTesting(UInt32 positions);

/* Tests: finders initialised from now on start their positions so that they normalise them after
   `bytes` of input instead of about 4 GiB (0: as the SDK starts them). Positions are labels only: the
   match lists, and so the bytes, are the same. */
void MatchFinderMt_SetNormaliseAfterForTesting(UInt32 bytes);

#ifdef __cplusplus
}
#endif

#endif
