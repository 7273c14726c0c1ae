// The entry decoder on its own: steps and writes, the dictionary it allocates, and every way a stream
// can fail to end where its record says.
#include "tests/support/RawLzma.h"
#include "tests/support/TempFolder.h"
#include "unpacker/EntryDecoder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace zubri::testing {
namespace {

// Drives EntryDecoder with packed streams, some made by RawLzmaEncode and some written by hand,
// and checks the answer, the bytes put out and how much input was taken. The first tests go
// through the Decode helpers, which set the properties, decode from memory and gather the results
// in a DecodeRun, while RecordingOutput takes both the writes and the progress. Later tests feed a
// 4 MiB entry through PieceInput or ArchiveReader to compare decoding with and without a thread
// for input and output. The last ones cover memory limits, which are static settings of
// EntryDecoder, so a test that changes them in this process sets them back at its end.
constexpr std::array<uint8_t, 5> kDefaultProperties = {0x5D, 0x00, 0x00, 0x01, 0x00};
constexpr std::array<uint8_t, 2> kNextRecord = {'N', 'R'};   // what follows the packed data

// Remembers every write and the progress reported before it.
class RecordingOutput final : public IDecodeOutput, public IDecodeProgress {
public:
    // A refused write leaves no trace in the records, so after a failure bytes holds just what was
    // accepted.
    bool Write(const uint8_t* data, size_t size) override
    {
        if (failWrites) return false;
        writes.push_back(size);
        // Pairs this write with the latest progress report, which shows whether the report came
        // before the write. A write with no report before it is recorded as 0.
        reportsBeforeWrite.push_back(reports.empty() ? 0 : reports.back());
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    // The report is stored before the answer is chosen, so the report that asks for the stop is
    // counted too. With stopAfter = 2 the first call sees 1 < 2 and goes on, the second sees 2 < 2
    // and returns false, and reports ends with two entries.
    bool OnDecodeProgress(uint64_t produced) override
    {
        reports.push_back(produced);
        return stopAfter == 0 || reports.size() < stopAfter;
    }

    bool failWrites = false;
    // The number of the report that answers with a stop; 0 never stops.
    size_t stopAfter = 0;
    std::vector<size_t> writes;
    std::vector<uint64_t> reportsBeforeWrite;
    std::vector<uint64_t> reports;
    std::vector<uint8_t> bytes;
};

struct DecodeRun {
    // Kept apart from result because Decode is called even when the properties were refused, and
    // both answers are then checked.
    DecodeProblem setResult = DecodeProblem::None;
    DecodeProblem result = DecodeProblem::None;
    uint64_t consumed = 0;   // archive bytes read
    // The size allocated after SetProperties, which may be smaller than the size the properties
    // claim.
    size_t dictionary = 0;
};

// Decodes packed (followed by the next record's first bytes) as an entry of the given sizes.
DecodeRun Decode(const std::array<uint8_t, 5>& properties, const std::vector<uint8_t>& packed, uint64_t packedSize,
                 uint64_t unpackedSize, RecordingOutput& output)
{
    std::vector<uint8_t> archive = packed;
    // These two bytes lie outside packedSize. A decoder that reads past its entry finds real bytes
    // here instead of the end of the input, and consumed then comes out larger than the packed
    // size.
    archive.insert(archive.end(), kNextRecord.begin(), kNextRecord.end());
    ArchiveInput input(archive.data(), archive.size());
    EntryDecoder decoder;
    DecodeRun run;
    run.setResult = decoder.SetProperties(properties.data(), properties.size(), unpackedSize);
    run.dictionary = decoder.DictionarySize();
    // One object serves as both output and progress, which lets it relate each write to the report
    // before it.
    run.result = decoder.Decode(input, &output, packedSize, unpackedSize, &output);
    run.consumed = input.Position();
    return run;
}

DecodeRun Decode(const RawLzmaStream& stream, uint64_t unpackedSize, RecordingOutput& output)
{
    return Decode(stream.properties, stream.packed, stream.packed.size(), unpackedSize, output);
}

// An LZMA stream starts with five bytes that set up its range decoder, so even an entry of size 0
// has five packed bytes to consume. Progress is still reported once, with 0, and Write is not
// called.
TEST(Decoder, EmptyEntryIsOneStepWithoutWrites)
{
    RecordingOutput output;
    const DecodeRun run = Decode(kDefaultProperties, {0, 0, 0, 0, 0}, 5, 0, output);
    EXPECT_EQ(run.result, DecodeProblem::None);
    EXPECT_EQ(run.consumed, 5u);
    EXPECT_EQ(output.reports, std::vector<uint64_t>{0});
    EXPECT_TRUE(output.writes.empty());
}

// The dictionary doubles as the output buffer, so 300 KiB through 64 KiB has to be written out in
// parts before the space is used again. 300 / 64 is about 4.7, hence at least five writes, none
// larger than the dictionary.
TEST(Decoder, EntryLargerThanItsDictionaryWrapsAndIsComplete)
{
    const std::vector<uint8_t> data = SampleBytes(300 * 1024, 7);
    const RawLzmaStream stream = RawLzmaEncode(data, 64 * 1024);
    RecordingOutput output;
    const DecodeRun run = Decode(stream, data.size(), output);
    EXPECT_EQ(run.result, DecodeProblem::None);
    EXPECT_EQ(run.dictionary, 64u * 1024);
    EXPECT_EQ(output.bytes, data);
    EXPECT_EQ(run.consumed, stream.packed.size());
    ASSERT_GE(output.writes.size(), 5u);
    for (size_t size : output.writes) EXPECT_LE(size, 64u * 1024);
}

TEST(Decoder, OutputLeavesInStepsOfAtMostFourMiBEachAfterItsProgress)
{
    std::vector<uint8_t> data;
    // 4096 byte blocks fit 2560 times into 10 MiB, so data ends at exactly that size and the
    // expected steps are exact.
    const std::vector<uint8_t> block = SampleBytes(4096, 3);
    while (data.size() < (10u << 20)) data.insert(data.end(), block.begin(), block.end());
    const RawLzmaStream stream = RawLzmaEncode(data, 16u << 20);
    RecordingOutput output;
    const DecodeRun run = Decode(stream, data.size(), output);
    EXPECT_EQ(run.result, DecodeProblem::None);
    EXPECT_EQ(run.dictionary, data.size());   // no more than the entry needs
    // The dictionary holds the whole entry here, so its size does not split the output; the 4 MiB
    // step does. 10 MiB leaves as 4 + 4 + 2.
    EXPECT_EQ(output.writes, (std::vector<size_t>{4u << 20, 4u << 20, 2u << 20}));
    // Each write finds its own step already reported: 4 MiB before the first, 8 before the second
    // and 10 before the last.
    EXPECT_EQ(output.reportsBeforeWrite, (std::vector<uint64_t>{4u << 20, 8u << 20, 10u << 20}));
    EXPECT_EQ(output.bytes == data, true);
}

// The size allocated is the smaller of the claimed size and the entry's size, but at least 4096. A
// claim of 16 MiB for 100000 bytes gives 100000, not rounded up; a claim of 64 KiB for 1 TiB stays
// 64 KiB; a claim of 100 is raised to 4096.
TEST(Decoder, DictionaryIsNeverLargerThanTheEntryNeeds)
{
    struct Case {
        uint32_t claimed;
        uint64_t unpackedSize;
        size_t allocated;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 10, 4096},
        {0xFFFFFFFFu, 0, 4096},
        {16u << 20, 100000, 100000},
        {1u << 16, 1ull << 40, 1u << 16},
        {100, 1000000, 4096},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 5> properties = kDefaultProperties;
        // Bytes 1 to 4 of the properties hold the dictionary size, lowest byte first: 16 MiB is
        // 0x01000000 and is stored as 0, 0, 0, 1. Byte 0 keeps its default.
        for (int i = 0; i < 4; ++i) properties[1 + i] = static_cast<uint8_t>(c.claimed >> (8 * i));
        EntryDecoder decoder;
        EXPECT_EQ(decoder.SetProperties(properties.data(), 5, c.unpackedSize), DecodeProblem::None);
        EXPECT_EQ(decoder.DictionarySize(), c.allocated) << c.claimed << " " << c.unpackedSize;
    }
}

// The stream is encoded for 4096 bytes and then relabelled as needing 0xFFFFFFFF. No match in a
// ten byte entry can reach back further than ten bytes, so the smallest dictionary is enough to
// decode it.
TEST(Decoder, ClaimedFourGiBDictionaryDecodesASmallFile)
{
    const std::vector<uint8_t> data = {'t', 'e', 'n', ' ', 'b', 'y', 't', 'e', 's', '!'};
    RawLzmaStream stream = RawLzmaEncode(data, 4096);
    stream.properties = {0x5D, 0xFF, 0xFF, 0xFF, 0xFF};
    RecordingOutput output;
    const DecodeRun run = Decode(stream, data.size(), output);
    EXPECT_EQ(run.result, DecodeProblem::None);
    EXPECT_EQ(run.dictionary, 4096u);
    EXPECT_EQ(output.bytes, data);
}

TEST(Decoder, UnsupportedPropertiesReadNothing)
{
    RecordingOutput output;
    // LZMA's first property byte must be below 9 * 5 * 5 = 225, so this is the lowest value that
    // is refused. The packed bytes are a valid empty entry, which leaves the properties as the
    // sole reason to fail.
    const DecodeRun run = Decode({225, 0, 0, 1, 0}, {0, 0, 0, 0, 0}, 5, 0, output);
    EXPECT_EQ(run.setResult, DecodeProblem::Properties);
    EXPECT_EQ(run.result, DecodeProblem::Properties) << "decoding without accepted properties tells why";
    // Decode has to give up before its first read, or the position in the archive would have moved
    // for an entry that was never decoded.
    EXPECT_EQ(run.consumed, 0u);
    EXPECT_TRUE(output.writes.empty());
}

// Every way the packed data can disagree with the record: each must fail, none may read past the
// entry's packed size.
TEST(Decoder, StreamThatDoesNotEndWhereTheRecordSaysFails)
{
    const std::vector<uint8_t> data = SampleBytes(20000, 5);
    const RawLzmaStream sound = RawLzmaEncode(data, 1u << 16);
    const RawLzmaStream marked = RawLzmaEncode(data, 1u << 16, true);
    std::vector<uint8_t> damaged = sound.packed;
    // Flips bits in eight bytes a third of the way in, so the stream starts out sound and goes
    // wrong while output is being produced.
    for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 8; ++i) damaged[i] ^= 0x55;
    std::vector<uint8_t> longer = sound.packed;
    longer.push_back(0);

    // Each case gives the decoder the full length of packed as the packed size, so what disagrees
    // is the stream's content or the unpacked size. One byte more than the stream yields makes it
    // run out of input (DataTooShort); one byte less leaves the stream unfinished (NotFinished).
    // For empty entries the first of the five bytes must be 0 and the other four must be 0 for the
    // stream to count as finished.
    struct Case {
        const char* what;
        std::array<uint8_t, 5> properties;
        std::vector<uint8_t> packed;
        uint64_t unpackedSize;
        DecodeProblem problem;
    };
    const std::vector<uint8_t> cut(sound.packed.begin(), sound.packed.begin() + sound.packed.size() / 2);
    const Case cases[] = {
        {"sound", sound.properties, sound.packed, data.size(), DecodeProblem::None},
        {"with an end marker", marked.properties, marked.packed, data.size(), DecodeProblem::None},
        {"cut short", sound.properties, cut, data.size(), DecodeProblem::DataTooShort},
        {"a byte too many", sound.properties, longer, data.size(), DecodeProblem::DataTooLong},
        {"claims a byte more", sound.properties, sound.packed, data.size() + 1, DecodeProblem::DataTooShort},
        {"claims a byte less", sound.properties, sound.packed, data.size() - 1, DecodeProblem::NotFinished},
        {"marker, claims a byte more", marked.properties, marked.packed, data.size() + 1,
         DecodeProblem::DataTooShort},
        {"marker, claims a byte less", marked.properties, marked.packed, data.size() - 1,
         DecodeProblem::NotFinished},
        {"damaged in the middle", sound.properties, damaged, data.size(), DecodeProblem::BadData},
        {"empty entry, last byte set", kDefaultProperties, {0, 0, 0, 0, 1}, 0, DecodeProblem::NotFinished},
        {"empty entry, first byte set", kDefaultProperties, {1, 0, 0, 0, 0}, 0, DecodeProblem::BadData},
        {"empty entry, six bytes", kDefaultProperties, {0, 0, 0, 0, 0, 0}, 0, DecodeProblem::DataTooLong},
        {"empty entry, four bytes", kDefaultProperties, {0, 0, 0, 0}, 0, DecodeProblem::DataTooShort},
        {"no packed data", kDefaultProperties, {}, 0, DecodeProblem::DataTooShort},
    };
    for (const Case& c : cases) {
        RecordingOutput output;
        const DecodeRun run = Decode(c.properties, c.packed, c.packed.size(), c.unpackedSize, output);
        EXPECT_EQ(run.result, c.problem) << c.what << ": problem " << static_cast<int>(run.result);
        // Two more bytes follow the packed data in the archive, so reading too far shows up here
        // instead of stopping at the end of the input.
        EXPECT_LE(run.consumed, c.packed.size()) << c.what;
        // Progress must stay within the size the record claims, even when the stream holds more
        // data than that.
        for (uint64_t report : output.reports) EXPECT_LE(report, c.unpackedSize) << c.what;
        // Whatever was produced up to a failure was written and matches the data so far.
        EXPECT_EQ(output.bytes.size(), output.reports.empty() ? 0 : output.reports.back()) << c.what;
        // Damaged data can decode to wrong bytes before the decoder notices, so the content is
        // compared for the other outcomes only.
        if (c.problem != DecodeProblem::BadData) {
            EXPECT_TRUE(std::equal(output.bytes.begin(), output.bytes.end(), data.begin())) << c.what;
        }
    }
}

// 200000 bytes through a 64 KiB dictionary need at least four steps, so a stop at the second
// report comes with output still to produce. Exactly two reports show that no further step was
// begun.
TEST(Decoder, StopsAfterTheStepItWasAskedToStopIn)
{
    const std::vector<uint8_t> data = SampleBytes(200000, 9);
    const RawLzmaStream stream = RawLzmaEncode(data, 1u << 16);
    RecordingOutput output;
    output.stopAfter = 2;
    const DecodeRun run = Decode(stream, data.size(), output);
    EXPECT_EQ(run.result, DecodeProblem::Stopped);
    EXPECT_EQ(output.reports.size(), 2u);
}

TEST(Decoder, FailedWriteEndsTheEntry)
{
    const std::vector<uint8_t> data = SampleBytes(200000, 9);
    const RawLzmaStream stream = RawLzmaEncode(data, 1u << 16);
    RecordingOutput output;
    output.failWrites = true;
    const DecodeRun run = Decode(stream, data.size(), output);
    EXPECT_EQ(run.result, DecodeProblem::WriteFailed);
    // The first step can be no larger than the 64 KiB dictionary, so a last report within that
    // size means that decoding did not go on after the refused write.
    EXPECT_LE(output.reports.back(), 1u << 16);
}

// Packed data given in pieces of at most maxRead bytes, never across `cut`, and failing (with an
// error text) from `failAt` on: what a file read by position gives, made awkward on purpose.
class PieceInput final : public IPackedInput {
public:
    // Keeps a reference to bytes, so the caller's vector must outlive this object. SIZE_MAX for
    // maxRead, cut or failAt turns that restriction off.
    PieceInput(const std::vector<uint8_t>& bytes, size_t maxRead, size_t cut, size_t failAt)
        : bytes_(bytes), maxRead_(maxRead), cut_(cut), failAt_(failAt)
    {
    }
    size_t Read(void* buffer, size_t size) override
    {
        // Failure is checked by position, before any copying. Running out of bytes also returns 0
        // but leaves the error empty, which is how the two ends can be told apart.
        if (position_ >= failAt_) {
            error_ = "Input/output error";
            return 0;
        }
        // No term can wrap around: n never takes position_ past the end of the bytes or past
        // failAt_. With maxRead 500000 and failAt 1500000, full reads end at 500000, 1000000 and
        // 1500000, and the next one fails.
        size_t n = std::min({size, maxRead_, bytes_.size() - position_, failAt_ - position_});
        // A read that would cross the cut ends exactly on it, so the bytes after it arrive in a
        // read of their own. Once position_ reaches the cut it no longer matters.
        if (position_ < cut_) n = std::min(n, cut_ - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    const std::string& Error() const override { return error_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t maxRead_;
    size_t cut_;
    size_t failAt_;
    size_t position_ = 0;
    std::string error_;
};

// 4 MiB, half of it noise in 64 KiB blocks: over 2 MiB packed (several input pieces) and four
// turns of a 1 MiB dictionary.
const std::vector<uint8_t>& LargeEntryData()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes;
        std::mt19937 random(11);
        // 64 blocks make 4 MiB. The even ones come from SampleBytes with the block number as seed,
        // so they differ from each other; the odd ones are noise that hardly compresses and keeps
        // the packed size large.
        for (unsigned block = 0; bytes.size() < (4u << 20); ++block) {
            if (block % 2 == 0) {
                const std::vector<uint8_t> text = SampleBytes(64 << 10, block);
                bytes.insert(bytes.end(), text.begin(), text.end());
            } else {
                for (int i = 0; i < (64 << 10); ++i) bytes.push_back(static_cast<uint8_t>(random()));
            }
        }
        return bytes;
    }();
    return data;
}

const RawLzmaStream& LargeEntryStream(bool endMarker)
{
    // Both streams are encoded on the first call, whichever is asked for, and then shared by the
    // tests. The references stay valid until the program ends.
    static const RawLzmaStream plain = RawLzmaEncode(LargeEntryData(), 1u << 20);
    static const RawLzmaStream marked = RawLzmaEncode(LargeEntryData(), 1u << 20, true);
    return endMarker ? marked : plain;
}

// With its reading and writing on a thread of their own, a large entry gives every answer the
// decoder gives on one thread, and exactly the same bytes.
TEST(Decoder, ReadingAheadAndWritingBehindGiveTheSameAnswersAndBytes)
{
    const std::vector<uint8_t>& data = LargeEntryData();
    constexpr size_t kNoFailure = SIZE_MAX;
    struct Case {
        const char* what;
        bool endMarker;
        std::vector<uint8_t> junk;   // packed bytes after the stream
        long sizeChange;             // of the packed size given, against the stream's
        size_t maxRead;
        size_t cutFromEnd;           // the last bytes come in a read of their own
        size_t failAt;
        bool failWrites;
        size_t stopAfter;
        DecodeProblem expected;
    };
    // The reads are shaped to hit awkward places: the last three bytes of the end marker stream
    // come alone, and so do the last two of the four junk bytes. With -100 the missing bytes do
    // exist in the input, but the decoder is told that they are not its own.
    const Case cases[] = {
        {"whole", false, {}, 0, SIZE_MAX, 0, kNoFailure, false, 0, DecodeProblem::None},
        {"short reads", false, {}, 0, 300000, 0, kNoFailure, false, 0, DecodeProblem::None},
        {"end marker read last, alone", true, {}, 0, SIZE_MAX, 3, kNoFailure, false, 0, DecodeProblem::None},
        {"bytes after the end", false, {1, 2, 3, 4}, 4, SIZE_MAX, 2, kNoFailure, false, 0, DecodeProblem::DataTooLong},
        {"packed size too small", false, {}, -100, SIZE_MAX, 0, kNoFailure, false, 0, DecodeProblem::DataTooShort},
        {"read error", false, {}, 0, 500000, 0, 1500000, false, 0, DecodeProblem::DataTooShort},
        {"write error", false, {}, 0, SIZE_MAX, 0, kNoFailure, true, 0, DecodeProblem::WriteFailed},
        {"stopped", false, {}, 0, SIZE_MAX, 0, kNoFailure, false, 3, DecodeProblem::Stopped},
    };
    for (const Case& c : cases) {
        const RawLzmaStream& stream = LargeEntryStream(c.endMarker);
        std::vector<uint8_t> packed = stream.packed;
        packed.insert(packed.end(), c.junk.begin(), c.junk.end());
        packed.insert(packed.end(), kNextRecord.begin(), kNextRecord.end());
        // The sum is made in a signed type because sizeChange may be negative. For the junk case
        // it adds 4, so the junk counts as part of the entry.
        const uint64_t packedSize = static_cast<uint64_t>(static_cast<long>(stream.packed.size()) + c.sizeChange);
        // Counted back from the packed size given to the decoder, not from the end of the vector,
        // which also holds the next record's bytes.
        const size_t cut = c.cutFromEnd == 0 ? SIZE_MAX : static_cast<size_t>(packedSize) - c.cutFromEnd;
        RecordingOutput outputs[2];
        DecodeProblem results[2];
        std::string errors[2];
        // The same case runs first on one thread and then with the extra one; the bool is also the
        // index of its results.
        for (const bool ioThread : {false, true}) {
            RecordingOutput& output = outputs[ioThread];
            output.failWrites = c.failWrites;
            output.stopAfter = c.stopAfter;
            PieceInput input(packed, c.maxRead, cut, c.failAt);
            EntryDecoder decoder;
            ASSERT_EQ(decoder.SetProperties(stream.properties.data(), 5, data.size()), DecodeProblem::None);
            const uint64_t before = EntryDecoder::IoThreadEntriesForTesting();
            results[ioThread] = decoder.Decode(input, &output, packedSize, data.size(), &output, ioThread);
            // Without this check the comparison could pass with both runs on one thread, because
            // Decode may turn the request for the thread down.
            EXPECT_EQ(EntryDecoder::IoThreadEntriesForTesting() - before, ioThread ? 1u : 0u) << c.what;
            errors[ioThread] = input.Error();
        }
        EXPECT_EQ(results[0], c.expected) << c.what;
        EXPECT_EQ(results[1], c.expected) << c.what;
        // A failed read and a packed size that is too small both give DataTooShort. The error text
        // separates them, so it must reach the input's owner from the other thread too.
        EXPECT_EQ(errors[1], errors[0]) << c.what;
        if (c.expected == DecodeProblem::None) EXPECT_TRUE(outputs[1].bytes == data) << c.what;
        // What was written up to a failure is what the data begin with.
        EXPECT_TRUE(std::equal(outputs[1].bytes.begin(), outputs[1].bytes.end(), data.begin())) << c.what;
    }

    // A test run writes nothing: the thread only reads ahead.
    const RawLzmaStream& stream = LargeEntryStream(false);
    PieceInput input(stream.packed, 300000, SIZE_MAX, SIZE_MAX);
    EntryDecoder decoder;
    ASSERT_EQ(decoder.SetProperties(stream.properties.data(), 5, data.size()), DecodeProblem::None);
    // With neither output nor progress given, the decoder must still go through the whole stream
    // and find its end.
    EXPECT_EQ(decoder.Decode(input, nullptr, stream.packed.size(), data.size(), nullptr, true), DecodeProblem::None);
}

// The writes may fall behind the decoder by most of the dictionary, never by more: the bytes waiting
// to be written are not overwritten, and the decoder goes on meanwhile.
TEST(Decoder, WritesBehindTheDecoderAreNeverOverwritten)
{
    const std::vector<uint8_t>& data = LargeEntryData();
    const RawLzmaStream& stream = LargeEntryStream(false);

    // Holds the first write until the decoder has produced three quarters of the dictionary.
    struct HeldOutput final : IDecodeOutput, IDecodeProgress {
        bool Write(const uint8_t* bytes, size_t size) override
        {
            std::unique_lock lock(mutex);
            // 3 << 18 is 786432, three quarters of the 1 MiB dictionary. Waiting releases the
            // mutex, so OnDecodeProgress can go on raising produced; a decoder that waited for
            // each smaller write to finish would hang here.
            changed.wait(lock, [this] { return produced >= (3u << 18); });
            written.insert(written.end(), bytes, bytes + size);
            // Taken after the wait, when produced is at least 786432, so 0 can stand for not yet
            // set.
            producedAtFirstWrite = producedAtFirstWrite == 0 ? produced : producedAtFirstWrite;
            return true;
        }
        bool OnDecodeProgress(uint64_t bytes) override
        {
            std::lock_guard lock(mutex);
            produced = bytes;
            // Wakes the held write so that it checks the new amount; without it the write could
            // sleep through the moment its condition comes true.
            changed.notify_all();
            return true;
        }
        std::mutex mutex;
        std::condition_variable changed;
        uint64_t produced = 0;
        uint64_t producedAtFirstWrite = 0;
        std::vector<uint8_t> written;
    } output;

    ArchiveInput archive(stream.packed.data(), stream.packed.size());
    ArchiveReader input(archive);
    EntryDecoder decoder;
    ASSERT_EQ(decoder.SetProperties(stream.properties.data(), 5, data.size()), DecodeProblem::None);
    EXPECT_EQ(decoder.Decode(input, &output, stream.packed.size(), data.size(), &output, true), DecodeProblem::None);
    EXPECT_GE(output.producedAtFirstWrite, 3u << 18);
    // Nothing had been written up to that moment, so more than 1 MiB produced would mean that
    // waiting bytes had been overwritten.
    EXPECT_LE(output.producedAtFirstWrite, 1u << 20);
    EXPECT_TRUE(output.written == data);
}

// A dictionary below the bound, or no second buffer within the memory limit: the entry decodes on
// its own thread alone, as before.
TEST(Decoder, SmallDictionaryOrNoRoomForASecondBufferDecodesWithoutTheThread)
{
    // 900000 is below 1 MiB (1048576), so the dictionary is cut to the entry's size although the
    // stream was encoded for the full 1 MiB.
    const std::vector<uint8_t> small = SampleBytes(900000, 12);
    const RawLzmaStream smallStream = RawLzmaEncode(small, 1u << 20);
    const RawLzmaStream& largeStream = LargeEntryStream(false);
    struct Case {
        const char* what;
        const std::vector<uint8_t>& data;
        const RawLzmaStream& stream;
        bool limitMemory;
    };
    for (const Case& c : {Case{"dictionary capped below 1 MiB", small, smallStream, false},
                          Case{"memory for one input buffer only", LargeEntryData(), largeStream, true}}) {
        RecordingOutput output;
        ArchiveInput archive(c.stream.packed.data(), c.stream.packed.size());
        ArchiveReader input(archive);
        EntryDecoder decoder;
        EntryDecoder::SetMemoryLimitForTesting(0);
        ASSERT_EQ(decoder.SetProperties(c.stream.properties.data(), 5, c.data.size()), DecodeProblem::None);
        // Set after SetProperties, so the dictionary has already been accepted and the limit bears
        // on what Decode still asks for.
        if (c.limitMemory) EntryDecoder::SetMemoryLimitForTesting(EntryDecoder::MemoryPeakForTesting());
        const uint64_t before = EntryDecoder::IoThreadEntriesForTesting();
        EXPECT_EQ(decoder.Decode(input, &output, c.stream.packed.size(), c.data.size(), &output, true), DecodeProblem::None)
            << c.what;
        // The last argument asked for the thread, so an unchanged counter shows that the decoder
        // fell back without reporting a problem.
        EXPECT_EQ(EntryDecoder::IoThreadEntriesForTesting(), before) << c.what;
        EXPECT_TRUE(output.bytes == c.data) << c.what;
        // The limit is shared by all decoders in the process and would otherwise carry over into
        // later tests.
        EntryDecoder::SetMemoryLimitForTesting(0);
    }
}

// Linux only: an address-space limit makes the allocation fail.
#ifndef _WIN32
// In a child process limited to 512 MiB of address space: true when a 3 GiB dictionary is refused
// as out of memory and nothing of the entry is read.
void DecodeWithTooLittleMemory()
{
    // Both the soft and the hard limit are set, and they hold for the rest of the process, so this
    // function must run in a child that ends with it.
    rlimit limit{512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    // Otherwise the decoder's own limit could refuse 3 GiB first, and the answer would be
    // OverMemoryLimit instead of OutOfMemory.
    EntryDecoder::SetMemoryLimit(UINT64_MAX);   // the allocation itself must fail
    // 0xC0 in the highest byte makes 0xC0000000, which is 3 GiB. The unpacked size below is 3 GiB
    // as well, so the entry's size does not bring the dictionary down.
    const std::array<uint8_t, 5> properties = {0x5D, 0x00, 0x00, 0x00, 0xC0};
    EntryDecoder decoder;
    const DecodeProblem set = decoder.SetProperties(properties.data(), 5, 3ull << 30);
    const std::array<uint8_t, 5> packed = {0, 0, 0, 0, 0};
    ArchiveInput input(packed.data(), packed.size());
    const DecodeProblem decoded = decoder.Decode(input, nullptr, 5, 3ull << 30, nullptr);
    const bool refused = set == DecodeProblem::OutOfMemory && decoded == DecodeProblem::OutOfMemory &&
                         input.Position() == 0;
    // The exit code is the answer the parent process checks.
    std::exit(refused ? 0 : 1);
}
#endif

TEST(Decoder, DictionaryOverTheMemoryLimitIsRefusedBeforeAnythingIsAllocated)
{
    // 1 GiB claimed: over the default limit once the entry's size allows it, not while it does not.
    const std::array<uint8_t, 5> properties = {0x5D, 0x00, 0x00, 0x00, 0x40};
    struct Case {
        uint64_t unpackedSize;
        uint64_t limit;
        bool refused;
    };
    // What counts is the size needed after the entry's size has been applied: the same 1 GiB claim
    // passes for an 8 MiB entry, while 1 MiB is refused under a limit of 512 KiB.
    const Case cases[] = {{1ull << 30, EntryDecoder::kDefaultMemoryLimit, true},
                          {8u << 20, EntryDecoder::kDefaultMemoryLimit, false},
                          {(256u << 20) + 1, EntryDecoder::kDefaultMemoryLimit, true},
                          {1u << 20, 512u << 10, true}};
    for (const Case& c : cases) {
        EntryDecoder::SetMemoryLimit(c.limit);
        EntryDecoder decoder;
        const DecodeProblem set = decoder.SetProperties(properties.data(), 5, c.unpackedSize);
        EXPECT_EQ(set == DecodeProblem::OverMemoryLimit, c.refused)
            << c.unpackedSize;
        // The size needed is known even after a refusal. It equals the unpacked size here because
        // each case lies between 4096 bytes and the 1 GiB claimed.
        EXPECT_EQ(decoder.DictionaryNeeded(), c.unpackedSize);
        // A refused dictionary leaves the size at 0, which shows that nothing was allocated for
        // it.
        EXPECT_EQ(decoder.DictionarySize() != 0, !c.refused);
    }
    EntryDecoder::SetMemoryLimit(EntryDecoder::kDefaultMemoryLimit);
}

// Linux only (see DecodeWithTooLittleMemory).
#ifndef _WIN32
// A dictionary that cannot be allocated is a damaged entry, not a crash.
TEST(Decoder, DictionaryThatCannotBeAllocatedIsOutOfMemory)
{
    // EXPECT_EXIT runs the call in a child process, so the address space limit and the raised
    // memory limit end with it and do not touch the other tests.
    EXPECT_EXIT(DecodeWithTooLittleMemory(), ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
} // namespace zubri::testing
