// zub unpack, list and test as a user runs them: where files go, what is said, the exit status.
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"
#include "tests/unpacker/UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace zubri::testing {
namespace {

struct CommandResult {
    int status = -1;
    std::string output;
    std::string errors;
};

CommandResult RunZub(const std::string& arguments, const TempFolder& temp, const std::string& folder = {})
{
    const std::string errors = temp / ".stderr";
    const std::string command = (folder.empty() ? "" : "cd '" + folder + "' && ") + std::string(ZUB_PROGRAM) + " " +
                                arguments + " 2>'" + errors + "'";
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.errors = Text(ReadWholeFile(errors));
    std::remove(errors.c_str());
    return result;
}

bool Says(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ZubUnpack, UnpacksListsAndTestsASoundArchive)
{
    TempFolder temp;
    temp.MakeFile("a.zub", ArchiveBuilder(12, 34).Folder("docs").File("docs\\a.txt", "alpha").Build());

    CommandResult result = RunZub("list a.zub", temp, temp.Path());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(Says(result.output, "version 1, ad page ID 12, user ID 34, total 5 bytes")) << result.output;
    EXPECT_TRUE(Says(result.output, "file                 5              ")) << result.output;
    EXPECT_TRUE(Says(result.output, "docs/a.txt")) << result.output;

    result = RunZub("test a.zub", temp, temp.Path());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(Says(result.output, "OK")) << result.output;
    EXPECT_FALSE(platform::PathExists(temp / "docs"));

    result = RunZub("unpack a.zub", temp, temp.Path());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(Text(ReadWholeFile(temp / "docs/a.txt")), "alpha");

    result = RunZub("unpack --new-folder '" + temp / "a.zub'", temp);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(Text(ReadWholeFile(temp / "a/docs/a.txt")), "alpha");

    // Again: every file exists and is left as it was, which is named and makes the status 1.
    result = RunZub("unpack '" + temp / "a.zub'", temp);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Says(result.errors, "left untouched")) << result.errors;
    EXPECT_TRUE(Says(result.errors, "docs/a.txt")) << result.errors;
}

TEST(ZubUnpack, ExitStatusTellsWhatWasDone)
{
    TempFolder temp;
    const std::string good = temp.MakeFile("good.zub", ArchiveBuilder().File("g.txt", "g").Build());
    const std::string bad =
        temp.MakeFile("bad.zub", ArchiveBuilder().RawFile("broken", 4, 5, {0x5D, 0, 0, 1, 0}, {1, 2, 3, 4, 5}).Build());
    const std::string bogus = temp.MakeFile("bogus.zub", "no archive");
    const std::string evil = temp.MakeFile("evil.zub", ArchiveBuilder().File("..\\escape", "e").Build());
    struct Case {
        std::string arguments;
        int status;
        std::string errors;   // part of what stderr says
        std::string output;   // part of what stdout says
    };
    const Case cases[] = {
        {"test '" + good + "' '" + bad + "'", 1, "damaged: " + bad + ": broken", "FAILED  " + bad},
        {"test '" + bogus + "'", 2, "not read: " + bogus, "FAILED"},
        {"unpack '" + bogus + "' '" + temp / "missing.zub'", 2, "missing.zub", ""},
        {"unpack '" + evil + "'", 1, "passed over: " + evil + ": ../escape", ""},
        {"unpack '" + temp / "nowhere/x.zub'", 2, "does not exist", ""},
        {"list '" + bad + "' '" + bogus + "'", 1, "not read: " + bogus, "broken"},
        {"list '" + bogus + "'", 2, "not an archive", ""},
        {"unpack", 2, "no archive", ""},
        {"unpack --all '" + good + "'", 2, "unknown option", ""},
    };
    for (const Case& c : cases) {
        const CommandResult result = RunZub(c.arguments, temp);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.errors;
        EXPECT_TRUE(Says(result.errors, c.errors)) << c.arguments << "\n" << result.errors;
        EXPECT_TRUE(Says(result.output, c.output)) << c.arguments << "\n" << result.output;
    }
    EXPECT_FALSE(platform::PathExists(temp / "broken"));
    EXPECT_FALSE(platform::PathExists(temp.Path() + "/../escape"));
}

TEST(ZubUnpack, NamesAreShownWithoutTerminalControlCharacters)
{
    TempFolder temp;
    const std::string archive = temp.MakeFile("a.zub", ArchiveBuilder().File("\x1b]0;owned\x07\\..\\x", "x").Build());
    const CommandResult result = RunZub("unpack '" + archive + "'", temp);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(Says(result.errors, "\x1b")) << result.errors;
    EXPECT_TRUE(Says(result.errors, "\\x1B]0;owned\\x07/../x")) << result.errors;
}

} // namespace
} // namespace zubri::testing
