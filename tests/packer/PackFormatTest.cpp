// The bytes the writer produces: header, records, property bytes and streams.
#include "PackTestSupport.h"
#include "packer/EntryCompressor.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/RawLzma.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zubri::testing {
namespace {

// Runs whole pack jobs over files made in a temporary folder and checks the resulting archive at
// three depths: raw bytes at fixed offsets, fields parsed by the inspector, and content decoded
// back. The job is built with an observer attached and run to its end before the archive is read
// from disk, so the progress values it recorded can be checked against what was written. One test
// skips the job and calls the dictionary size function directly. No state passes between tests, as
// each one that packs makes its own folder and observer.
TEST(PackFormat, FolderWithOneEmptyFileGivesThe78ByteArchive)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("docs/a.txt");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "docs"}, temp / "docs.zub", &observer);
    const PackResult result = RunPackJob(job);

    const std::vector<uint8_t> bytes = ReadWholeFile(temp / "docs.zub");
    // The comparisons below take no end for `bytes`, so a shorter archive has to stop the test
    // here.
    ASSERT_EQ(bytes.size(), 78u);
    const std::vector<uint8_t> expected = {
        'X', 'I', 'A', 'R', 1, 0, 8, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // header
        4, 0, 'd', 'o', 'c', 's', 0,                                                     // folder docs
        10, 0, 'd', 'o', 'c', 's', '\\', 'a', '.', 't', 'x', 't', 1,                     // file docs\a.txt
    };
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    // The time differs from run to run, so it is read apart from the fixed bytes. It starts at 42:
    // header 22, folder record 7, then 13 bytes of length, name and kind.
    const uint64_t mtime = archive::LoadLE<uint64_t>(bytes.data() + 42);
    EXPECT_EQ(mtime, platform::QueryPath(file).lastWriteTime);
    const std::vector<uint8_t> tail = {
        0, 0, 0, 0, 0, 0, 0, 0,            // unpacked size 0
        5, 0, 0, 0, 0, 0, 0, 0,            // packed size 5
        0x5D, 0, 0, 1, 0,                  // lc 3, lp 0, pb 2, dictionary 64 KiB
        0, 0, 0, 0, 0,                     // packed data of an empty file
        0xFF, 0xFF};                       // end marker
    // The 8-byte time ends at 50, and the 28 bytes compared here reach exactly to 78.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.begin() + 50));
    EXPECT_TRUE(result.WroteEverything());
    EXPECT_EQ(result.archivesWritten, std::vector<std::string>{temp / "docs.zub"});
}

TEST(PackFormat, ArchiveOfAVanishedInputIsHeaderAndEndMarker)
{
    TempFolder temp;
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "gone"}, temp / "gone.zub", &observer);
    const PackResult result = RunPackJob(job);
    const std::vector<uint8_t> bytes = ReadWholeFile(temp / "gone.zub");
    // The 22-byte header plus the 2-byte end marker: a missing input adds no record, yet the
    // archive is still written.
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes[22], 0xFF);
    EXPECT_EQ(bytes[23], 0xFF);
    EXPECT_EQ(LeftOutPaths(result), std::vector<std::string>{temp / "gone"});
}

TEST(PackFormat, DictionarySizeFollowsTheFileSize)
{
    // Sizes round up to the next power of two or one and a half times one, held between 64 KiB and
    // 16 MiB. One byte over 64 KiB gives 96 KiB, and one over 96 KiB gives 128 KiB. The last two
    // sizes don't fit in 32 bits and must still end at the upper bound.
    const std::vector<std::pair<uint64_t, uint32_t>> cases = {
        {0, 64 << 10},           {65536, 64 << 10},     {65537, 96 << 10},
        {98304, 96 << 10},       {98305, 128 << 10},    {131072, 128 << 10},
        {1 << 20, 1 << 20},      {(1 << 20) + 1, 3 << 19},
        {12u << 20, 12u << 20},  {(12u << 20) + 1, 16u << 20},
        {uint64_t{5} << 30, 16u << 20},  {~uint64_t{0}, 16u << 20},
    };
    for (const auto& [size, dictionary] : cases) EXPECT_EQ(ChooseDictionarySize(size), dictionary) << "size " << size;
}

TEST(PackFormat, PropertyBytesCarryTheChosenDictionary)
{
    struct Case {
        uint64_t size;
        std::array<uint8_t, 5> properties;
    };
    // The last four bytes are the dictionary size, low byte first: 65537 picks 96 KiB, which is
    // 0x00018000 and is stored as 00 80 01 00.
    const Case cases[] = {
        {0, {0x5D, 0x00, 0x00, 0x01, 0x00}},
        {65537, {0x5D, 0x00, 0x80, 0x01, 0x00}},
        {20u << 20, {0x5D, 0x00, 0x00, 0x00, 0x01}},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        // The size in the name keeps the cases apart in the one folder they share.
        const std::string name = "f" + std::to_string(c.size);
        const std::string path = temp.MakeFile(name);
        std::filesystem::resize_file(path, c.size);   // zeros: quick to encode
        RecordingObserver observer;
        PackJob job = SingleArchiveJob({path}, temp / (name + ".zub"), &observer);
        RunPackJob(job);
        const auto archive = InspectArchiveFile(temp / (name + ".zub"));
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->records.size(), 1u);
        EXPECT_EQ(archive->records[0].fields.properties, c.properties) << "size " << c.size;
        EXPECT_EQ(DecodeAll(*archive)[0], std::vector<uint8_t>(c.size, 0));
    }
}

TEST(PackFormat, EmptyFileIsTheFiveByteStreamAndReportsOnceWithZero)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("empty");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({file}, temp / "e.zub", &observer);
    RunPackJob(job);
    const auto archive = InspectArchiveFile(temp / "e.zub");
    ASSERT_TRUE(archive);
    // Even with no input the encoder's closing flush puts out five bytes, so the packed size is 5
    // and not 0.
    EXPECT_EQ(archive->records[0].packed, std::vector<uint8_t>(5, 0));
    EXPECT_EQ(archive->records[0].fields.packedSize, 5u);
    // Exactly one report, of zero: an empty file must not pass in silence.
    EXPECT_EQ(observer.bytesDone, std::vector<uint64_t>{0});
}

TEST(PackFormat, SmallFileIsOneBlockReportedOnceWithItsSize)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("k.bin", SampleBytes(1000));
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({file}, temp / "k.zub", &observer);
    RunPackJob(job);
    EXPECT_EQ(observer.bytesDone, std::vector<uint64_t>{1000});
    EXPECT_EQ(observer.completions, std::vector<int32_t>{100});
}

TEST(PackFormat, LargeFileReportsEveryBlockAndDecodesIndependently)
{
    TempFolder temp;
    const std::vector<uint8_t> content = SampleBytes(3 << 20, 7);
    const std::string file = temp.MakeFile("big.bin", content);
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({file}, temp / "big.zub", &observer);
    RunPackJob(job);
    // More than two reports show that the 3 MiB input went through in several blocks.
    ASSERT_GT(observer.bytesDone.size(), 2u);
    EXPECT_TRUE(std::is_sorted(observer.bytesDone.begin(), observer.bytesDone.end()));
    EXPECT_EQ(observer.bytesDone.back(), content.size());
    const auto archive = InspectArchiveFile(temp / "big.zub");
    ASSERT_TRUE(archive);
    EXPECT_EQ(DecodeAll(*archive)[0], content);
    // The header total counts unpacked bytes, so with one file it equals that file's size.
    EXPECT_EQ(archive->header.total, content.size());
}

} // namespace
} // namespace zubri::testing
