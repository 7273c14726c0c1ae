// Every name the writer stores is extracted under the same name: the round trip over every Unicode
// character, and the names the writer refuses are the ones no reader could create.
#include "archive/EntryName.h"
#include "unpacker/EntryPath.h"
#include "unpacker/WindowsNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zubri::testing {
namespace {

std::string Utf8(char32_t c)
{
    std::string out;
    archive::AppendUtf8(c, out);
    return out;
}

TEST(NameRoundTrip, EveryCharacterTheWriterStoresExtractsUnderTheSameName)
{
    size_t stored = 0;
    std::vector<std::string> broken;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c == '/' || c == '\\' || c == ':') continue;   // separators; the writer refuses a colon
        const std::string name = "x" + Utf8(c) + ".txt";
        const auto archiveName = archive::ToArchiveName(name);
        if (!archiveName) continue;
        ++stored;
        if (kWindowsNameRules && WindowsNameBreachOf(name)) continue;   // passed over on Windows, by design
        const EntryPath path = ResolveEntryName(*archiveName);
        if (path.problem || path.components != std::vector<std::string>{name})
            broken.push_back("U+" + [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
                return std::string(hex);
            }() + ": " + (path.problem ? DescribeUnpackIssue({{{}, path.display}, *path.problem, {}}) : "extracted as " + path.display));
    }
    EXPECT_GT(stored, 1000000u) << "the writer stores far fewer characters than the code page holds";
    EXPECT_TRUE(broken.empty()) << broken.size() << " characters do not come back, the first: "
                                << ::testing::PrintToString(std::vector<std::string>(
                                       broken.begin(), broken.begin() + std::min<size_t>(broken.size(), 10)));
}

std::string Bytes(std::initializer_list<unsigned> bytes)
{
    std::string out;
    for (const unsigned b : bytes) out += static_cast<char>(b);
    return out;
}

// The characters whose codes set this code page apart from GBK and GB18030 as other libraries
// implement them: each is written with exactly these bytes and read back.
TEST(NameCodePage, CharactersAreWrittenAsWindowsCodePage936)
{
    struct Case {
        char32_t character;
        std::string bytes;
    };
    const Case cases[] = {
        {U'€', Bytes({0x80})},                      // one byte, as Windows (GB18030 has A2 E3)
        {0xE76C, Bytes({0xA2, 0xE3})},              // ... so A2 E3 is a Private Use character
        {0xE78D, Bytes({0xA6, 0xD9})},              // GB18030-2005 and later: U+FE10
        {0xE796, Bytes({0xA6, 0xF3})},              // U+FE19
        {0xE81E, Bytes({0xFE, 0x59})},              // U+9FB4
        {0xE7C7, Bytes({0xA8, 0xBC})},              // U+1E3F
        {0xE000, Bytes({0xAA, 0xA1})},              // first code of the user-defined areas
        {U'中', Bytes({0xD6, 0xD0})},
        {0x00B7, Bytes({0xA1, 0xA4})},
        {0x2014, Bytes({0xA1, 0xAA})},
        {0x0080, Bytes({0x81, 0x30, 0x81, 0x30})},  // no two-byte code: GB18030's four-byte code
        {0xFFFF, Bytes({0x84, 0x31, 0xA4, 0x39})},
        {0x10000, Bytes({0x90, 0x30, 0x81, 0x30})},
        {0x20087, Bytes({0x95, 0x32, 0x90, 0x31})},  // GB18030-2005 on: FE 51, a Private Use character here
        {0x10FFFF, Bytes({0xE3, 0x32, 0x9A, 0x35})},
    };
    for (const Case& c : cases) {
        const std::string text = Utf8(c.character);
        EXPECT_EQ(archive::EncodeArchiveText(text), c.bytes) << std::hex << static_cast<unsigned>(c.character);
        EXPECT_EQ(archive::DecodeArchiveText(c.bytes), text) << std::hex << static_cast<unsigned>(c.character);
    }
}

TEST(NameCodePage, CharactersWithoutCodeAreRefusedAndOtherCodesStillRead)
{
    // Characters Windows 936 lacks and whose only GB18030 code is a two-byte one Windows gives another
    // character: no code.
    for (const char32_t c : {char32_t{0x1E3F}, char32_t{0x01F9}, char32_t{0xFE10}, char32_t{0x9FB4}, char32_t{0x3473}})
        EXPECT_FALSE(archive::EncodeArchiveText(Utf8(c))) << std::hex << static_cast<unsigned>(c);
    // A second code of a character (GB18030's four-byte code of U+E7C7) is read, never written.
    EXPECT_EQ(archive::DecodeArchiveText(Bytes({0x81, 0x35, 0xF4, 0x37})), Utf8(0xE7C7));
    // No code: a lone 0xFF, a cut sequence, a four-byte code past U+10FFFF or in no run.
    for (const std::string& bytes : {Bytes({0xFF}), Bytes({0x81}), Bytes({0x81, 0x30, 0x81}), Bytes({0x81, 0x7F}),
                                     Bytes({0xE3, 0x32, 0x9A, 0x36}), Bytes({0x84, 0x31, 0x82, 0x36}),
                                     Bytes({0x85, 0x30, 0x81, 0x30})})
        EXPECT_FALSE(archive::DecodeArchiveText(bytes)) << ::testing::PrintToString(bytes);
}

TEST(NameCodePage, EveryCodeIsWrittenBackAsItself)
{
    std::vector<std::string> changed;
    size_t twoByte = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string code = Bytes({lead, trail});
            const auto text = archive::DecodeArchiveText(code);
            ASSERT_TRUE(text) << ::testing::PrintToString(code);
            ++twoByte;
            if (archive::EncodeArchiveText(*text) != code) changed.push_back(::testing::PrintToString(code));
        }
    EXPECT_EQ(twoByte, 23940u);
    size_t fourByte = 0;
    for (unsigned b1 = 0x81; b1 <= 0x84; ++b1)
        for (unsigned b2 = 0x30; b2 <= 0x39; ++b2)
            for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3)
                for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) {
                    const std::string code = Bytes({b1, b2, b3, b4});
                    const auto text = archive::DecodeArchiveText(code);
                    if (!text) continue;
                    ++fourByte;
                    // A character with a two-byte code too is written with that one.
                    const auto written = archive::EncodeArchiveText(*text);
                    if (written != code && (!written || written->size() != 2))
                        changed.push_back(::testing::PrintToString(code));
                }
    EXPECT_EQ(fourByte, 39402u);
    EXPECT_TRUE(changed.empty()) << ::testing::PrintToString(changed);
}

std::string FourByteCode(uint32_t index)
{
    const unsigned b4 = 0x30 + index % 10;
    index /= 10;
    const unsigned b3 = 0x81 + index % 126;
    index /= 126;
    return Bytes({0x81 + index / 10, 0x30 + index % 10, b3, b4});
}

// The format page lists the four-byte codes run by run: each run's first and last code decode to its
// characters, and the runs hold every four-byte code the reader decodes.
TEST(NameCodePage, FourByteRunsOfTheFormatPageAreTheReaders)
{
    std::ifstream page(ZUBRI_SOURCE_DIR "/docs/FORMAT.md");
    std::string line;
    while (std::getline(page, line) && line.find("<!-- four-byte-runs") == std::string::npos) {
    }
    size_t rows = 0;
    uint64_t codes = 0;
    while (std::getline(page, line)) {
        unsigned b[4];
        unsigned first = 0;
        unsigned count = 0;
        if (std::sscanf(line.c_str(), "| %X %X %X %X | U+%X | %u |", &b[0], &b[1], &b[2], &b[3], &first, &count) != 6)
            continue;
        ++rows;
        codes += count;
        const uint32_t index = (((b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30);
        EXPECT_EQ(archive::DecodeArchiveText(FourByteCode(index)), Utf8(first)) << line;
        EXPECT_EQ(archive::DecodeArchiveText(FourByteCode(index + count - 1)), Utf8(first + count - 1)) << line;
    }
    EXPECT_EQ(rows, 210u);
    EXPECT_EQ(codes, 39402u) << "as many as the reader decodes";
}

TEST(NameCodePage, ATrailByteOfBackslashDoesNotSplitTheName)
{
    // 乗 is 81 5C: its second byte is the backslash, which only the decoded name may split at.
    const std::string name = "\u4E57\\a";
    const auto archiveName = archive::ToArchiveName("\u4E57/a");
    ASSERT_TRUE(archiveName);
    EXPECT_EQ(*archiveName, Bytes({0x81, 0x5C, 0x5C, 'a'}));
    EXPECT_EQ(archive::SplitArchiveName(*archiveName), (std::vector<std::string>{"\u4E57", "a"}));
    EXPECT_EQ(archive::DecodeArchiveTextEscaped(Bytes({0x81, 0x5C, 0xFF, '%'})), "\u4E57%FF%25");
}

// Where files are created on Windows, a name Windows would open as a device, shorten or refuse is
// passed over, in any component; elsewhere the same names are extracted as they stand.
TEST(NameRoundTrip, WindowsRulesPassOverNamesWindowsWouldNotCreateAsTheyStand)
{
    using Kind = UnpackIssueKind;
    const std::vector<std::pair<std::string, Kind>> cases = {
        {"\u6570\u636E/aux.txt", Kind::NameIsDeviceName},   // 数据/aux.txt
        {"Con/a.txt", Kind::NameIsDeviceName},
        {"\u8868 /a.txt", Kind::NameEndsInDotOrSpace},      // "表 /a.txt"
        {"notes.", Kind::NameEndsInDotOrSpace},
        {"a?b", Kind::NameHasForbiddenCharacter},
        {"dir/x\x01", Kind::NameHasForbiddenCharacter},
    };
    for (const auto& [name, kind] : cases) {
        const auto archiveName = archive::ToArchiveName(name);
        ASSERT_TRUE(archiveName) << name;
        const EntryPath onWindows = ResolveEntryName(*archiveName, true);
        EXPECT_EQ(onWindows.problem, kind) << name;
        EXPECT_EQ(onWindows.display, name);
        EXPECT_TRUE(onWindows.components.empty()) << name;
        const EntryPath elsewhere = ResolveEntryName(*archiveName, false);
        EXPECT_FALSE(elsewhere.problem) << name;
    }
    // 乗 is GBK 81 5C: its second byte is no separator, and the name breaks no rule.
    const auto trail5C = archive::ToArchiveName("\u4E57.txt");
    ASSERT_TRUE(trail5C);
    EXPECT_EQ(ResolveEntryName(*trail5C, true).components, std::vector<std::string>{"\u4E57.txt"});
}

} // namespace
} // namespace zubri::testing
