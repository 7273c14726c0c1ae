// Windows' own name rules: which names break them, and names that merely look like them.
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

} // namespace
} // namespace zubri
