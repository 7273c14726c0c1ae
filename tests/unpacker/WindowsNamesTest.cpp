// Windows' own name rules: which names break them, names that merely look like them, and the key
// under which names a case-insensitive Windows file system takes for the same are equal.
#include "unpacker/WindowsNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zubri {
namespace {

using Breach = WindowsNameBreach;

TEST(WindowsNames, BreachesAndLookAlikes)
{
    struct Case {
        std::string name;
        std::optional<Breach> breach;
    };
    const std::vector<Case> cases = {
        {"CON", Breach::ReservedDeviceName},
        {"con", Breach::ReservedDeviceName},
        {"Nul.txt", Breach::ReservedDeviceName},
        {"aux.tar.gz", Breach::ReservedDeviceName},
        {"prn .doc", Breach::ReservedDeviceName},
        {"COM1", Breach::ReservedDeviceName},
        {"lpt9.log", Breach::ReservedDeviceName},
        {"COM0", Breach::ReservedDeviceName},
        {"com\u00B2.txt", Breach::ReservedDeviceName},
        {"a.", Breach::TrailingDotOrSpace},
        {"a ", Breach::TrailingDotOrSpace},
        {"CON.", Breach::TrailingDotOrSpace},
        {"...", Breach::TrailingDotOrSpace},
        {"a<b", Breach::ForbiddenCharacter},
        {"a>b", Breach::ForbiddenCharacter},
        {"say \"hi\"", Breach::ForbiddenCharacter},
        {"a|b", Breach::ForbiddenCharacter},
        {"why?", Breach::ForbiddenCharacter},
        {"*.txt", Breach::ForbiddenCharacter},
        {"tab\there", Breach::ForbiddenCharacter},
        {"\x1F", Breach::ForbiddenCharacter},
        // Allowed as they stand.
        {"CONSOLE", std::nullopt},
        {"icon.txt", std::nullopt},
        {"COM10", std::nullopt},
        {"LPT", std::nullopt},
        {"COMa", std::nullopt},
        {"COM\u00B9\u00B9", std::nullopt},
        {"nul_", std::nullopt},
        {".hidden", std::nullopt},
        {" leading space", std::nullopt},
        {"a.b c", std::nullopt},
        {"报告.doc", std::nullopt},
        {"\xE4\xB8\x9C", std::nullopt},   // a UTF-8 sequence with no byte below 0x80
        {"\x7F", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowsNameBreachOf(c.name), c.breach) << c.name;
}

TEST(WindowsNames, KeyIsEqualForNamesWindowsTakesForTheSame)
{
    const std::vector<std::pair<std::string, std::string>> same = {
        {"a.txt", "A.TXT"},
        {"dir/Sub/x", "DIR/sub/X"},
        {"\u00E4\u00FF", "\u00C4\u0178"},         // ä ÿ  Ä Ÿ
        {"\u0101\u01CE\u013A", "\u0100\u01CD\u0139"},   // ā ǎ ĺ  Ā Ǎ Ĺ (pinyin, Latin Extended-A)
        {"\u03B1\u03C9", "\u0391\u03A9"},         // α ω  Α Ω
        {"\u0436\u0451", "\u0416\u0401"},         // ж ё  Ж Ё
        {"\uFF41", "\uFF21"},                     // full-width a  A
    };
    for (const auto& [lower, upper] : same) EXPECT_EQ(WindowsNameKey(lower), WindowsNameKey(upper)) << lower;

    const std::vector<std::pair<std::string, std::string>> different = {
        {"a.txt", "a.txt "}, {"\u00F7", "\u00D7"},   // ÷ is no letter
        {"\u6587\u4EF6", "\u6587\u5EFA"}, {"\xFF\xFE", "\xDF\xDE"},   // bytes that are not UTF-8 stay as they are
    };
    for (const auto& [a, b] : different) EXPECT_NE(WindowsNameKey(a), WindowsNameKey(b)) << a;
    EXPECT_EQ(WindowsNameKey("\xFF" "a"), "\xFF" "A");
}

} // namespace
} // namespace zubri
