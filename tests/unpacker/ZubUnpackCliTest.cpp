// zub unpack, list and test as a user runs them: where files go, what is said, the exit status.
#include "tests/support/ArchiveInspector.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Utf8Path.h"
#include "tests/unpacker/UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zubri::testing {
namespace {

using Arguments = std::vector<std::string>;

ProgramOutcome RunZub(const Arguments& arguments, const std::string& folder = {})
{
    return RunProgram(ZUB_PROGRAM, arguments, folder);
}

std::string Joined(const Arguments& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

bool Says(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ZubUnpack, UnpacksListsAndTestsASoundArchive)
{
    TempFolder temp;
    temp.MakeFile("a.zub", ArchiveBuilder(12, 34).Folder("docs").File("docs\\a.txt", "alpha").Build());

    ProgramOutcome result = RunZub({"list", "a.zub"}, temp.Path());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(Says(result.output, "version 1, ad page ID 12, user ID 34, total 5 bytes")) << result.output;
    EXPECT_TRUE(Says(result.output, "file                 5              ")) << result.output;
    EXPECT_TRUE(Says(result.output, "docs/a.txt")) << result.output;

    result = RunZub({"test", "a.zub"}, temp.Path());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(Says(result.output, "OK")) << result.output;
    EXPECT_FALSE(platform::PathExists(temp / "docs"));

    result = RunZub({"unpack", "a.zub"}, temp.Path());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(Text(ReadWholeFile(temp / "docs/a.txt")), "alpha");

    result = RunZub({"unpack", "--new-folder", temp / "a.zub"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(Text(ReadWholeFile(temp / "a/docs/a.txt")), "alpha");

    // Again: every file exists and is left as it was, which is named and makes the status 1.
    result = RunZub({"unpack", temp / "a.zub"});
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
        Arguments arguments;
        int status;
        std::string errors;   // part of what stderr says
        std::string output;   // part of what stdout says
    };
    const Case cases[] = {
        {{"test", good, bad}, 1, "damaged: " + bad + ": broken", "FAILED  " + bad},
        {{"test", bogus}, 2, "not read: " + bogus, "FAILED"},
        {{"unpack", bogus, temp / "missing.zub"}, 2, "missing.zub", ""},
        {{"unpack", evil}, 1, "passed over: " + evil + ": ../escape", ""},
        {{"unpack", temp / "nowhere/x.zub"}, 2, "does not exist", ""},
        {{"list", bad, bogus}, 1, "not read: " + bogus, "broken"},
        {{"list", bogus}, 2, "not an archive", ""},
        {{"unpack"}, 2, "no archive", ""},
        {{"unpack", "--all", good}, 2, "unknown option", ""},
    };
    for (const Case& c : cases) {
        const ProgramOutcome result = RunZub(c.arguments);
        EXPECT_EQ(result.status, c.status) << Joined(c.arguments) << "\n" << result.errors;
        EXPECT_TRUE(Says(result.errors, c.errors)) << Joined(c.arguments) << "\n" << result.errors;
        EXPECT_TRUE(Says(result.output, c.output)) << Joined(c.arguments) << "\n" << result.output;
    }
    EXPECT_FALSE(platform::PathExists(temp / "broken"));
    EXPECT_FALSE(platform::PathExists(temp.Path() + "/../escape"));
}

// -C extracts into a folder of the user's choice, made when missing, with the same checks of names;
// -j sets the decoders; --version answers.
TEST(ZubUnpack, ExtractsIntoTheFolderGivenWithItsDecoders)
{
    TempFolder temp;
    const std::string good =
        temp.MakeFile("in/good.zub", ArchiveBuilder().Folder("d").File("d\\a.txt", "alpha").File("b", "beta").Build());
    const std::string evil = temp.MakeFile("in/evil.zub", ArchiveBuilder().File("..\\escape", "e").File("ok", "k").Build());
    temp.MakeFile("a file", "not a folder");
    struct Case {
        Arguments arguments;
        int status;
        std::string errors;
        Tree expected;   // below out/
    };
    const Case cases[] = {
        {{"unpack", "-C", temp / "out/new/deep", "-j", "2", good}, 0, "",
         {{"new", "<folder>"}, {"new/deep", "<folder>"}, {"new/deep/d", "<folder>"}, {"new/deep/d/a.txt", "alpha"},
          {"new/deep/b", "beta"}}},
        {{"unpack", "-j", "1", "-C", temp / "out", "--new-folder", good, evil}, 1,
         "passed over: " + evil + ": ../escape",
         {{"good", "<folder>"}, {"good/d", "<folder>"}, {"good/d/a.txt", "alpha"}, {"good/b", "beta"},
          {"evil", "<folder>"}, {"evil/ok", "k"}}},
        {{"unpack", "-C", temp / "a file", good}, 2, "cannot make the folder", {}},
        {{"unpack", "-C"}, 2, "-C needs a folder", {}},
        {{"unpack", "-j", "0", good}, 2, "not a number of decoders", {}},
        {{"test", "-j", "2", good}, 0, "", {}},
        {{"list", "-j", "2", good}, 2, "unknown option", {}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(Utf8Path(temp / "out"));
        const ProgramOutcome result = RunZub(c.arguments);
        EXPECT_EQ(result.status, c.status) << Joined(c.arguments) << "\n" << result.errors;
        EXPECT_TRUE(Says(result.errors, c.errors)) << Joined(c.arguments) << "\n" << result.errors;
        EXPECT_EQ(platform::IsFolder(temp / "out") ? ReadTree(temp / "out") : Tree{}, c.expected) << Joined(c.arguments);
    }
    EXPECT_EQ(ReadTree(temp / "in").size(), 2u);   // nothing beside the archives
    EXPECT_FALSE(platform::PathExists(temp / "escape"));

    const ProgramOutcome version = RunZub({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.output.starts_with("zub ")) << version.output;
}

TEST(ZubUnpack, NamesAreShownWithoutTerminalControlCharacters)
{
    TempFolder temp;
    const std::string archive = temp.MakeFile("a.zub", ArchiveBuilder().File("\x1b]0;owned\x07\\..\\x", "x").Build());
    const ProgramOutcome result = RunZub({"unpack", archive});
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(Says(result.errors, "\x1b")) << result.errors;
    EXPECT_TRUE(Says(result.errors, "\\x1B]0;owned\\x07/../x")) << result.errors;
}

} // namespace
} // namespace zubri::testing
