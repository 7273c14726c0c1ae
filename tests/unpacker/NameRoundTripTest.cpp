// Every name the writer stores is extracted under the same name: the round trip over every Unicode
// character, and the names the writer refuses are the ones no reader could create.
#include "archive/EntryName.h"
#include "unpacker/EntryPath.h"

#include <gtest/gtest.h>

namespace zubri::testing {
namespace {

std::string Utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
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
        const EntryPath path = ResolveEntryName(*archiveName);
        if (path.problem || path.components != std::vector<std::string>{name})
            broken.push_back("U+" + [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
                return std::string(hex);
            }() + ": " + (path.problem ? DescribeUnpackIssue({{{}, path.display}, *path.problem, {}}) : "extracted as " + path.display));
    }
    EXPECT_GT(stored, 1000000u) << "the writer stores far fewer characters than GB18030 holds";
    EXPECT_TRUE(broken.empty()) << broken.size() << " characters do not come back, the first: "
                                << ::testing::PrintToString(std::vector<std::string>(
                                       broken.begin(), broken.begin() + std::min<size_t>(broken.size(), 10)));
}

TEST(NameRoundTrip, TwoByteCodesOnlyGb18030MapsAreReadBack)
{
    // ḿ, ǹ and U+E5E5: GBK has no mapping, GB18030 a two-byte one.
    for (const std::string name : {"\u1E3F.txt", "\u01F9.txt", "\uE5E5.txt"}) {
        const auto archiveName = archive::ToArchiveName(name);
        ASSERT_TRUE(archiveName) << name;
        EXPECT_EQ(archive::DecodeArchiveText(*archiveName), name);
    }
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
