// What a writer packs comes back byte for byte: archives of the Packer's engine with Chinese names,
// and archives whose streams an independent encoder (liblzma) made, with and without end marker.
#include "archive/EntryName.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"
#include "tests/unpacker/UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zubri::testing {
namespace {

// A CJK character whose GBK form ends with 0x5C, the backslash.
std::string CharacterWithBackslashByte()
{
    // Searching with the archive encoder avoids hard-coding a character. Every code point in this
    // range takes three UTF-8 bytes: U+4E00 becomes E4 B8 80. An empty result means no match,
    // which the caller asserts against.
    for (char32_t c = 0x4E00; c < 0x9FA5; ++c) {
        const std::string utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                  static_cast<char>(0x80 | (c & 0x3F))};
        const auto gbk = archive::EncodeArchiveText(utf8);
        if (gbk && gbk->size() == 2 && (*gbk)[1] == '\\') return utf8;
    }
    return {};
}

TEST(RoundTrip, ChineseNamesComeBackAsTheyWerePacked)
{
    const std::string backslashByte = CharacterWithBackslashByte();
    ASSERT_FALSE(backslashByte.empty());
    TempFolder temp;
    temp.MakeFile("资料/照片/二〇一九/风景.jpg", SampleBytes(70000, 1));
    temp.MakeFile("资料/中文.txt", "你好");
    // Code that splits names at bytes instead of characters would break at these trail bytes, in
    // the folder name as well as the file name.
    temp.MakeFile("资料/" + backslashByte + "表/" + backslashByte + ".txt", "trail byte 0x5C");
    temp.MakeFile("资料/😀 𠀀.txt", "GB18030 only");
    // No file implies this folder, so it comes back only through a record of its own.
    temp.MakeFolder("资料/空");
    temp.MakeFolder("out");
    PackArchive({temp / "资料"}, temp / "out/资料.备份.zub");

    UnpackJob job;
    RecordingObserver observer;
    ASSERT_TRUE(RunJob(job, kModeOneNewFolder, {temp / "out/资料.备份.zub"}, observer));
    EXPECT_TRUE(job.result.AllExtracted());
    // The first 资料 is the new folder, named after 资料.备份.zub up to its first dot; the second is the
    // packed folder.
    EXPECT_EQ(ReadTree(temp / "out/资料/资料"), ReadTree(temp / "资料"));
}

TEST(RoundTrip, EveryFileSizeAndDictionaryComesBackWhole)
{
    // The sizes straddle the dictionaries used below: just under and exactly 4096, one byte past 1
    // << 16, and 300001, which only 1 << 20 can hold whole.
    const size_t sizes[] = {0, 1, 4095, 4096, 65537, 300001};
    TempFolder temp;
    ArchiveBuilder independent;
    Tree expected;
    for (const size_t size : sizes) {
        const std::vector<uint8_t> data = SampleBytes(size, static_cast<unsigned>(size));
        const std::string name = std::to_string(size);
        temp.MakeFile("src/" + name, data);
        int variant = 0;
        for (const uint32_t dictionary : {4096u, 1u << 16, 1u << 20}) {
            for (const bool endMarker : {false, true}) {
                // For size 4096, "4096.1" has dictionary 4096 without end marker, "4096.2" has it
                // with one, and "4096.6" has 1 << 20 with one.
                const std::string file = name + "." + std::to_string(++variant);
                independent.File(file, data, dictionary, endMarker);
                expected[file] = Text(data);
            }
        }
    }
    temp.MakeFile("independent/x.zub", independent.Build());
    temp.MakeFolder("ours");
    PackArchive({temp / "src"}, temp / "ours/x.zub");

    for (const char* folder : {"independent", "ours"}) {
        UnpackJob job;
        RecordingObserver observer;
        ASSERT_TRUE(RunJob(job, kModeOneHere, {temp / folder + "/x.zub"}, observer));
        EXPECT_TRUE(job.result.AllExtracted()) << folder << ::testing::PrintToString(Entries(job.result.issues));
    }
    // This archive was unpacked beside itself and would count as an extra entry. The other can
    // stay, since only its src folder is compared.
    std::filesystem::remove(temp / "independent/x.zub");
    EXPECT_EQ(ReadTree(temp / "independent"), expected);
    EXPECT_EQ(ReadTree(temp / "ours/src"), ReadTree(temp / "src"));
}

} // namespace
} // namespace zubri::testing
