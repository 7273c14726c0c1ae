// The encoder's match finder on a thread of its own: the same bytes as the single-threaded finder on
// every kind of input, also while its thread comes and goes; a prompt stop on a failed write or a stop
// request with its thread ended; and memory beyond the single-threaded encoder's only for its records and
// moved tree nodes. With split tree walks, too.
#include "packer/EncoderSettings.h"
#include "packer/EntryCompressor.h"
#include "packer/matchfinder/LzFindMt.h"
#include "packer/matchfinder/PrefetchingBt4.h"
#include "tests/support/RawLzma.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadCount.h"

#include <gtest/gtest.h>

#include <lzma/LzmaEnc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

namespace zubri::testing {
namespace {

std::vector<uint8_t> Text(size_t size, unsigned seed) { return SampleBytes(size, seed); }

// Fixed-size records with a counter and a few varying fields, like a table dump.
std::vector<uint8_t> Records(size_t size)
{
    std::vector<uint8_t> bytes;
    std::mt19937 random(7);
    for (uint32_t counter = 1000; bytes.size() < size; counter += 1 + random() % 9) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(counter >> (8 * i)));
        bytes.push_back(random() % 3 == 0 ? 0xff : 0);
        for (int i = 0; i < 7; ++i) bytes.push_back(static_cast<uint8_t>(random() % 4));
    }
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> Noise(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(11);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// Long runs of one byte, of two alternating bytes, and text between them.
std::vector<uint8_t> Runs(size_t size)
{
    std::vector<uint8_t> bytes(size / 3, 0);
    for (size_t i = 0; i < size / 3; ++i) bytes.push_back(i % 2 ? 'a' : 'b');
    const auto text = Text(size - bytes.size(), 3);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Noise repeated with a period just inside `dictionary`, a byte in 16 changed in each copy: the matches
// are short, and among the oldest positions the tree still holds, so walks go through those nodes and
// change them.
std::vector<uint8_t> RepeatsAtTheDictionaryEdge(size_t size, size_t dictionary)
{
    const size_t period = dictionary - dictionary / 16;
    std::vector<uint8_t> bytes = Noise(size);
    std::mt19937 random(13);
    for (size_t i = period; i < size; ++i) {
        if (random() % 16 != 0) bytes[i] = bytes[i - period];
    }
    return bytes;
}

// The encoder's input from memory, at most `chunk` bytes per read.
struct MemoryInput {
    ISeqInStream vt{&MemoryInput::Read};
    const std::vector<uint8_t>* data;
    size_t chunk;
    size_t at = 0;

    static SRes Read(void* p, void* buffer, size_t* size)
    {
        auto* self = static_cast<MemoryInput*>(p);
        const size_t n = std::min({*size, self->chunk, self->data->size() - self->at});
        std::copy_n(self->data->begin() + static_cast<std::ptrdiff_t>(self->at), n, static_cast<uint8_t*>(buffer));
        self->at += n;
        *size = n;
        return SZ_OK;
    }
};

struct MemoryOutput {
    ISeqOutStream vt{&MemoryOutput::Write};
    std::vector<uint8_t> bytes;
    size_t threads = 0;   // the most threads the process had at a write

    static size_t Write(void* p, const void* data, size_t size)
    {
        auto* self = static_cast<MemoryOutput*>(p);
        self->threads = std::max(self->threads, ThreadCount());
        const auto* from = static_cast<const uint8_t*>(data);
        self->bytes.insert(self->bytes.end(), from, from + size);
        return size;
    }
};

// Counts the bytes the encoder holds, and their peak.
struct CountingAlloc {
    ISzAlloc vt{&CountingAlloc::Alloc, &CountingAlloc::Free};
    size_t now = 0;
    size_t peak = 0;

    static void* Alloc(void* p, size_t size)
    {
        auto* self = static_cast<CountingAlloc*>(p);
        auto* block = static_cast<size_t*>(std::malloc(size + 16));
        if (block == nullptr) return nullptr;
        *block = size;
        self->now += size;
        self->peak = std::max(self->peak, self->now);
        return reinterpret_cast<uint8_t*>(block) + 16;
    }
    static void Free(void* p, void* address)
    {
        if (address == nullptr) return;
        auto* block = reinterpret_cast<size_t*>(static_cast<uint8_t*>(address) - 16);
        static_cast<CountingAlloc*>(p)->now -= *block;
        std::free(block);
    }
};

struct Encoded {
    SRes result = SZ_OK;
    std::array<uint8_t, 5> properties{};
    std::vector<uint8_t> packed;
    size_t peakSmall = 0;
    size_t peakLarge = 0;
    size_t threads = 0;   // the most threads the process had while the encoder wrote
};

// Finders made in its scope split their tree walks whatever their dictionary (as the packer's do with a
// large one), so that small inputs cover the split.
struct SplitWalksForEveryDictionary {
    SplitWalksForEveryDictionary() { MatchFinderMt_SetSplitWalksMinDictionary(0); }
    ~SplitWalksForEveryDictionary() { MatchFinderMt_SetSplitWalksMinDictionary(8 << 20); }
};

// Split finders made in its scope move the split of their walks between the two threads after every
// `positions` positions (as the threads' waiting asks them to, but far more often).
struct MoveSplitEvery {
    explicit MoveSplitEvery(UInt32 positions) { MatchFinderMt_SetRebalanceEveryForTesting(positions); }
    ~MoveSplitEvery() { MatchFinderMt_SetRebalanceEveryForTesting(0); }
};

// How the encoder finds its matches.
enum class Finder {
    Sdk,           // one thread in the SDK's sense: the SDK's own finder
    Ours,          // ours, its helper thread on the given processors (always, without)
    OursNoHelper,  // ours, on the encoder's thread alone
};

// LzmaEnc with the packer's settings for `data`, the given dictionary and match finder.
Encoded Encode(const std::vector<uint8_t>& data, uint32_t dictionary, Finder finder, size_t chunk,
               ProcessorBudget* processors = nullptr)
{
    std::optional<ScopedHelperBudget> helperBudget;
    if (finder == Finder::OursNoHelper) {
        helperBudget.emplace(ScopedHelperBudget::NoHelperThread{});
    } else {
        helperBudget.emplace(processors);
    }
    CountingAlloc small, large;
    CLzmaEncHandle encoder = LzmaEnc_Create(&small.vt);
    CLzmaEncProps props = EncoderSettings(data.size(), finder != Finder::Sdk);
    props.dictSize = dictionary;
    Encoded encoded;
    encoded.result = LzmaEnc_SetProps(encoder, &props);
    SizeT propertiesSize = encoded.properties.size();
    LzmaEnc_WriteProperties(encoder, encoded.properties.data(), &propertiesSize);
    MemoryInput in{{&MemoryInput::Read}, &data, chunk};
    MemoryOutput out;
    if (encoded.result == SZ_OK) encoded.result = LzmaEnc_Encode(encoder, &out.vt, &in.vt, nullptr, &small.vt, &large.vt);
    LzmaEnc_Destroy(encoder, &small.vt, &large.vt);
    encoded.packed = std::move(out.bytes);
    encoded.peakSmall = small.peak;
    encoded.peakLarge = large.peak;
    encoded.threads = out.threads;
    return encoded;
}

struct IdentityCase {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t dictionary;
    size_t chunk;   // bytes per read of the input
};

TEST(MatchFinderThread, WritesTheSingleThreadedFindersBytesForEveryKindOfInput)
{
    constexpr uint32_t k64 = 64 << 10;
    const std::vector<IdentityCase> cases = {
        {"empty", {}, k64, 4 << 20},
        {"one byte", {'x'}, k64, 4 << 20},
        {"dictionary - 1", Text(k64 - 1, 1), k64, 4 << 20},
        {"dictionary", Text(k64, 2), k64, 4 << 20},
        {"dictionary + 1", Text(k64 + 1, 3), k64, 4 << 20},
        {"text", Text(768 << 10, 4), ChooseDictionarySize(768 << 10), 4 << 20},
        {"binary records", Records(768 << 10), ChooseDictionarySize(768 << 10), 4 << 20},
        {"incompressible", Noise(256 << 10), ChooseDictionarySize(256 << 10), 4 << 20},
        {"long runs", Runs(2 << 20), ChooseDictionarySize(2 << 20), 4 << 20},
        // The window moves to its start many times and the tree wraps around the dictionary.
        {"larger than the dictionary", Text(2 << 20, 5), k64, 4 << 20},
        {"repeats at the dictionary's edge", RepeatsAtTheDictionaryEdge(1 << 20, k64), k64, 4 << 20},
        // Every read is short: the window is refilled (and may move) every few KiB.
        {"short reads", Records(768 << 10), k64, 3000},
    };
    for (const IdentityCase& c : cases) {
        const Encoded single = Encode(c.data, c.dictionary, Finder::Sdk, c.chunk);
        const Encoded threaded = Encode(c.data, c.dictionary, Finder::Ours, c.chunk);
        const Encoded unthreaded = Encode(c.data, c.dictionary, Finder::OursNoHelper, c.chunk);
        const Encoded split = [&] {
            const SplitWalksForEveryDictionary splitWalks;
            return Encode(c.data, c.dictionary, Finder::Ours, c.chunk);
        }();
        const Encoded splitMoving = [&] {
            const SplitWalksForEveryDictionary splitWalks;
            const MoveSplitEvery moving(4999);
            return Encode(c.data, c.dictionary, Finder::Ours, c.chunk);
        }();
        ASSERT_EQ(single.result, SZ_OK) << c.name;
        ASSERT_EQ(threaded.result, SZ_OK) << c.name;
        ASSERT_EQ(unthreaded.result, SZ_OK) << c.name;
        ASSERT_EQ(split.result, SZ_OK) << c.name;
        ASSERT_EQ(splitMoving.result, SZ_OK) << c.name;
        EXPECT_TRUE(threaded.packed == single.packed)
            << c.name << ": the threaded finder wrote " << threaded.packed.size() << " bytes, the SDK's "
            << single.packed.size();
        EXPECT_TRUE(split.packed == single.packed)
            << c.name << ": the threaded finder with split walks wrote " << split.packed.size() << " bytes, the SDK's "
            << single.packed.size();
        EXPECT_TRUE(splitMoving.packed == single.packed)
            << c.name << ": the threaded finder with split walks, the split moving, wrote " << splitMoving.packed.size()
            << " bytes, the SDK's " << single.packed.size();
        EXPECT_TRUE(unthreaded.packed == single.packed)
            << c.name << ": our finder without its thread wrote " << unthreaded.packed.size() << " bytes, the SDK's "
            << single.packed.size();
        const auto decoded = RawLzmaDecode(threaded.properties, threaded.packed, c.data.size());
        EXPECT_TRUE(decoded && *decoded == c.data) << c.name << ": liblzma does not decode it to the input";
    }
}

// The prefetching finder, position by position against the SDK's own Bt4 finder fed the same input:
// the same match list at every position, whether it is searched or skipped, through reads, moves of the
// window and wraps of the tree, up to the end of the input; also where it leaves some trees' walks to
// another thread and they are made afterwards.
TEST(MatchFinderThread, PrefetchingFinderGivesTheSdkFindersMatchesAtEveryPosition)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t dictionary;
        size_t chunk;
    };
    const std::vector<Case> cases = {
        {"text, 4 KiB dictionary, short reads", Text(600 << 10, 12), 4 << 10, 3000},
        {"binary records", Records(1 << 20), 64 << 10, 64 << 10},
        {"long runs", Runs(1 << 20), 256 << 10, 1 << 20},
        {"incompressible", Noise(200 << 10), 64 << 10, 1 << 20},
        {"three bytes", {'a', 'b', 'a'}, 64 << 10, 1 << 20},
    };
    for (const Case& c : cases) {
        MemoryInput sdkInput{{&MemoryInput::Read}, &c.data, c.chunk};
        MemoryInput ourInput{{&MemoryInput::Read}, &c.data, c.chunk};
        CountingAlloc alloc;
        CMatchFinder sdk;
        CMatchFinder ours;
        IMatchFinder sdkCalls;
        IMatchFinder ourSdkCalls;
        for (auto [finder, input, calls] : {std::tuple{&sdk, &sdkInput, &sdkCalls}, {&ours, &ourInput, &ourSdkCalls}}) {
            MatchFinder_Construct(finder);
            finder->stream = &input->vt;
            ASSERT_TRUE(MatchFinder_Create(finder, c.dictionary, 4096, 32, 273, &alloc.vt)) << c.name;
            MatchFinder_CreateVTable(finder, calls);
            calls->Init(finder);
        }
        ASSERT_TRUE(PrefetchingBt4::Serves(ours));
        PrefetchingBt4 prefetching;
        // Every second call steps `ours` as the helper does with split walks, the walks it leaves made
        // at once, as the encoder's thread would make them (nothing moved: one thread).
        const TreeSplit split{8};
        const MovedNodes nothingMoved;
        size_t walksLeft = 0;
        // The helper always searches; the encoder's thread searches or skips the walk left to it.
        const auto splitStep = [&](UInt32* distances, bool skip) {
            DeferredWalk walk{};
            bool left = false;
            const UInt32 count = prefetching.GetMatchesOrDefer(ours, ourSdkCalls, distances, split, walk, left);
            if (!left) return count;
            ++walksLeft;
            const Byte* cur = ours.buffer - 1;
            const UInt32 c = ours.cyclicBufferSize;
            if (skip) {
                PrefetchingBt4::WalkDeferred<false>(walk, cur, ours.son, c, ours.cutValue, nothingMoved, nullptr);
                return count;
            }
            const UInt32* end = PrefetchingBt4::WalkDeferred<true>(walk, cur, ours.son, c, ours.cutValue,
                                                                   nothingMoved, distances + count);
            return static_cast<UInt32>(end - distances);
        };
        std::mt19937 random(5);
        std::vector<UInt32> expected(2 * 300);
        std::vector<UInt32> got(2 * 300);
        std::vector<UInt32> skipped(2 * 300);
        size_t differing = 0;
        for (size_t position = 0; sdk.streamPos - sdk.pos > 0; ++position) {
            const bool splitWalks = position % 2 == 1;
            if (random() % 4 == 0) {
                // The encoder skips at most the bytes that are left.
                const UInt32 count = std::min<UInt32>(1 + random() % 40, sdk.streamPos - sdk.pos);
                sdkCalls.Skip(&sdk, count);
                if (splitWalks) {
                    for (UInt32 i = 0; i < count; ++i) splitStep(skipped.data(), true);
                } else {
                    prefetching.Skip(ours, ourSdkCalls, count);
                }
            } else {
                const UInt32 n = sdkCalls.GetMatches(&sdk, expected.data());
                const UInt32 m = splitWalks ? splitStep(got.data(), false) : prefetching.GetMatches(ours, ourSdkCalls, got.data());
                if (n != m || !std::equal(expected.begin(), expected.begin() + n, got.begin())) ++differing;
            }
            ASSERT_EQ(ours.pos, sdk.pos) << c.name << " at position " << position;
        }
        if (c.data.size() > 4096) {
            EXPECT_GT(walksLeft, 0u) << c.name;
        }
        EXPECT_EQ(differing, 0u) << c.name << ": positions with another match list";
        EXPECT_EQ(ours.streamPos - ours.pos, 0u) << c.name << ": the prefetching finder did not reach the end";
        // The hash tables, and the tree's nodes of every position seen (the others were never written).
        const size_t tables = ours.hashSizeSum + 2 * std::min<size_t>(c.data.size(), ours.cyclicBufferSize);
        EXPECT_TRUE(std::equal(ours.hash, ours.hash + tables, sdk.hash)) << c.name << ": the tables differ at the end";
        MatchFinder_Free(&sdk, &alloc.vt);
        MatchFinder_Free(&ours, &alloc.vt);
    }
}

// Our finder with its thread, as the encoder drives it, position by position against the SDK's own
// finder: the same match list at every position searched, with walks split between the two threads,
// through moves of the window, wraps of the tree and walks through its oldest nodes.
TEST(MatchFinderThread, ThreadedFinderGivesTheSdkFindersMatchesAtEveryPosition)
{
    const SplitWalksForEveryDictionary splitWalks;
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        size_t chunk;
    };
    constexpr uint32_t dictionary = 64 << 10;
    const std::vector<Case> cases = {
        {"repeats at the dictionary's edge", RepeatsAtTheDictionaryEdge(2 << 20, dictionary), 4 << 20},
        {"text, short reads", Text(2 << 20, 14), 3000},
        {"binary records", Records(2 << 20), 1 << 20},
    };
    // The split stays, or moves between the threads every few thousand positions, also just before a
    // move of the window (4096 + 32 + 273 positions past one).
    for (const UInt32 moveEvery : {0u, 2999u, 4401u})
    for (const Case& c : cases) {
        const MoveSplitEvery moving(moveEvery);
        ScopedHelperBudget helperAlways(nullptr);
        MemoryInput sdkInput{{&MemoryInput::Read}, &c.data, c.chunk};
        MemoryInput ourInput{{&MemoryInput::Read}, &c.data, c.chunk};
        CountingAlloc alloc;
        CMatchFinder sdk;
        IMatchFinder sdkCalls;
        MatchFinder_Construct(&sdk);
        sdk.stream = &sdkInput.vt;
        ASSERT_TRUE(MatchFinder_Create(&sdk, dictionary, 4096, 32, 273, &alloc.vt));
        MatchFinder_CreateVTable(&sdk, &sdkCalls);
        sdkCalls.Init(&sdk);

        CMatchFinder encoderSettings;   // what the encoder sets up and hands over
        MatchFinder_Construct(&encoderSettings);
        encoderSettings.stream = &ourInput.vt;
        CMatchFinderMt ours;
        MatchFinderMt_Construct(&ours);
        ours.MatchFinder = &encoderSettings;
        ASSERT_EQ(MatchFinderMt_Create(&ours, dictionary, 4096, 32, 273, &alloc.vt), SZ_OK);
        IMatchFinder ourCalls;
        MatchFinderMt_CreateVTable(&ours, &ourCalls);
        ourCalls.Init(&ours);

        std::mt19937 random(9);
        std::vector<UInt32> expected(2 * 300);
        std::vector<UInt32> got(2 * 300);
        size_t differing = 0;
        for (size_t position = 0; sdk.streamPos - sdk.pos > 0; ++position) {
            ASSERT_EQ(ourCalls.GetNumAvailableBytes(&ours), sdk.streamPos - sdk.pos) << c.name << " at " << position;
            if (random() % 4 == 0) {
                const UInt32 count = std::min<UInt32>(1 + random() % 40, sdk.streamPos - sdk.pos);
                sdkCalls.Skip(&sdk, count);
                ourCalls.Skip(&ours, count);
            } else {
                const UInt32 n = sdkCalls.GetMatches(&sdk, expected.data());
                const UInt32 m = ourCalls.GetMatches(&ours, got.data());
                if (n != m || !std::equal(expected.begin(), expected.begin() + n, got.begin())) ++differing;
            }
        }
        EXPECT_EQ(differing, 0u) << c.name << ", split moved every " << moveEvery
                                 << " positions: positions with another match list";
        MatchFinderMt_Destruct(&ours, &alloc.vt);
        MatchFinder_Free(&encoderSettings, &alloc.vt);
        MatchFinder_Free(&sdk, &alloc.vt);
    }
}

// Finders made in its scope normalise their positions after `bytes` of input, as they would after about
// 4 GiB.
struct NormaliseAfter {
    explicit NormaliseAfter(UInt32 bytes) { MatchFinderMt_SetNormaliseAfterForTesting(bytes); }
    ~NormaliseAfter() { MatchFinderMt_SetNormaliseAfterForTesting(0); }
};

// Positions are normalised (as after about 4 GiB of input) at the start, in the first block, just
// after the window moved, and near the end: with its thread, with split walks and without its thread
// the finder ends, and writes the SDK's bytes. With split walks the bound of the slots prepared for the
// helper used to wrap past 2^32 in the last positions before the normalising step, and both threads
// waited for each other for ever.
TEST(MatchFinderThread, SameBytesWhenPositionsAreNormalisedMidStream)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t dictionary;
        size_t chunk;
        std::vector<UInt32> normaliseAfter;
    };
    const std::vector<Case> cases = {
        {"binary records", Records(2 << 20), 64 << 10, 64 << 10, {1, 100, 300 << 10, (1 << 20) + 12345, (2 << 20) - 10}},
        {"text, short reads", Text(2 << 20, 15), 64 << 10, 3000, {20000, (1 << 20) + 777}},
        {"repeats at the dictionary's edge, 1 MiB dictionary", RepeatsAtTheDictionaryEdge(3 << 20, 1 << 20), 1 << 20,
         1 << 20, {(2 << 20) + 5}},
    };
    struct Variant {
        const char* name;
        Finder finder;
        bool splitWalks;
        UInt32 moveSplitEvery = 0;
    };
    const Variant variants[] = {{"split walks", Finder::Ours, true},
                                {"split walks, the split moving", Finder::Ours, true, 3001},
                                {"threaded, walks not split", Finder::Ours, false},
                                {"no thread", Finder::OursNoHelper, false}};
    for (const Case& c : cases) {
        const Encoded single = Encode(c.data, c.dictionary, Finder::Sdk, c.chunk);
        ASSERT_EQ(single.result, SZ_OK) << c.name;
        for (const UInt32 bytes : c.normaliseAfter) {
            const NormaliseAfter normalise(bytes);
            for (const Variant& v : variants) {
                std::optional<SplitWalksForEveryDictionary> splitWalks;
                if (v.splitWalks) splitWalks.emplace();
                const MoveSplitEvery moving(v.moveSplitEvery);
                const Encoded ours = Encode(c.data, c.dictionary, v.finder, c.chunk);
                ASSERT_EQ(ours.result, SZ_OK) << c.name << ", normalised after " << bytes << ", " << v.name;
                EXPECT_TRUE(ours.packed == single.packed)
                    << c.name << ", normalised after " << bytes << ", " << v.name << ": " << ours.packed.size()
                    << " bytes, the SDK's " << single.packed.size();
            }
        }
    }
}

// Our finder with its thread takes the record blocks and moved nodes beyond the SDK's single-threaded encoder; without
// its thread it takes nothing more and starts no thread.
TEST(MatchFinderThread, MemoryBeyondTheSingleThreadedEncoderIsTheHelpersBuffers)
{
    const SplitWalksForEveryDictionary splitWalks;
    const auto data = Text(256 << 10, 6);
    for (const uint32_t dictionary : {64u << 10, 2u << 20, 16u << 20}) {
        const Encoded single = Encode(data, dictionary, Finder::Sdk, 4 << 20);
        const Encoded threaded = Encode(data, dictionary, Finder::Ours, 4 << 20);
        EXPECT_EQ(threaded.peakSmall, single.peakSmall) << dictionary;
        EXPECT_LE(threaded.peakLarge, single.peakLarge + MatchFinderMt_HelperBytes(dictionary)) << dictionary;

        const Encoded unthreaded = Encode(data, dictionary, Finder::OursNoHelper, 4 << 20);
        EXPECT_EQ(unthreaded.peakSmall, single.peakSmall) << dictionary;
        EXPECT_LE(unthreaded.peakLarge, single.peakLarge) << dictionary << ": our finder without its thread";
        EXPECT_EQ(unthreaded.threads, single.threads) << dictionary << ": our finder without its thread started one";
        EXPECT_GT(threaded.threads, single.threads) << dictionary << ": the threaded finder has no thread";
    }
}

// Another encoder of the job takes the second processor and gives it back, over and over: the match
// finder's thread stops and starts again at record blocks in between, also around moves of the window.
TEST(MatchFinderThread, SameBytesWhileItsThreadComesAndGoes)
{
    const SplitWalksForEveryDictionary splitWalks;
    const auto data = Records(2 << 20);
    constexpr uint32_t dictionary = 64 << 10;
    const Encoded single = Encode(data, dictionary, Finder::Sdk, 64 << 10);

    ProcessorBudget processors(2);
    std::atomic<bool> done{false};
    std::atomic<int> turns{0};
    std::thread otherEncoder([&] {
        while (!done) {
            processors.AcquireForEncoder();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            processors.Release();
            std::this_thread::sleep_for(ProcessorBudget::kSettleTime * 2);
            ++turns;
        }
    });
    Encoded threaded;
    {
        const ProcessorLease encoderProcessor(&processors);
        threaded = Encode(data, dictionary, Finder::Ours, 64 << 10, &processors);
    }
    done = true;
    otherEncoder.join();
    EXPECT_GT(turns, 3) << "the other encoder should have taken the processor several times";
    EXPECT_TRUE(threaded.packed == single.packed)
        << "the finder wrote " << threaded.packed.size() << " bytes instead of " << single.packed.size();
}

// A failed write or a stop request ends the encoding at the next block, and the match finder's thread
// has ended when EncodeEntry returns.
TEST(MatchFinderThread, StopsPromptlyOnFailedWriteOrStopRequestAndLeavesNoThread)
{
    const SplitWalksForEveryDictionary splitWalks;
    TempFolder temp;
    const auto data = Text(4 << 20, 8);
    const std::string path = temp.MakeFile("input.bin", data);

    struct Failing final : IEncodeTarget {
        size_t writesUntilFailure = ~size_t{0};
        int reportsUntilStop = -1;
        uint64_t lastReported = 0;
        int reportsAfterStop = 0;
        bool stopped = false;
        void OnProperties(const std::array<uint8_t, 5>&) override {}
        bool OnPacked(const void*, size_t) override { return writesUntilFailure-- > 0; }
        bool OnEncoded(uint64_t inputBytes) override
        {
            if (stopped) ++reportsAfterStop;
            lastReported = inputBytes;
            if (reportsUntilStop >= 0 && reportsUntilStop-- == 0) stopped = true;
            return !stopped;
        }
    };
    struct Case {
        const char* name;
        size_t writesUntilFailure;
        int reportsUntilStop;
        CompressOutcome::Status expected;
    };
    for (const Case& c : {Case{"failed write", 0, -1, CompressOutcome::Status::WriteError},
                          Case{"stop request", ~size_t{0}, 2, CompressOutcome::Status::Stopped}}) {
        const size_t threadsBefore = ThreadCount();
        auto input = platform::OpenForReading(path);
        Failing target;
        target.writesUntilFailure = c.writesUntilFailure;
        target.reportsUntilStop = c.reportsUntilStop;
        ProcessorBudget processors(2);
        const ProcessorLease encoderProcessor(&processors);
        const CompressOutcome outcome = EncodeEntry(input.file, data.size(), target, &processors);
        EXPECT_EQ(outcome.status, c.expected) << c.name;
        EXPECT_EQ(target.reportsAfterStop, 0) << c.name << ": the encoder went on after the stop";
        EXPECT_LT(target.lastReported, uint64_t{1} << 20) << c.name << ": the encoder should stop within a block";
        EXPECT_EQ(ThreadCount(), threadsBefore) << c.name << ": the match finder's thread is still there";
    }
}

} // namespace
} // namespace zubri::testing
