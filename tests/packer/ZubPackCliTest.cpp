// zub pack as a user runs it: archive naming, the overwrite flag and the exit status.
#include "platform/Platform.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace zubri::testing {
namespace {

using Arguments = std::vector<std::string>;

ProgramOutcome RunZub(const Arguments& arguments)
{
    return RunProgram(ZUB_PROGRAM, arguments);
}

// Used in failure messages only. Arguments are joined by single spaces without quoting, so a path
// with a space in it looks like two arguments.
std::string Joined(const Arguments& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

TEST(ZubPack, DefaultArchiveIsNamedAfterTheFirstPathBesideIt)
{
    TempFolder temp;
    temp.MakeFile("data/report.final.doc", "report");
    temp.MakeFile("data/README", "readme");
    temp.MakeFile("work/photos/a.jpg", "jpg");
    // The name is cut at the first dot, not the last, so report.final.doc gives report.zub. A name
    // without a dot just gets the suffix. The slash after photos is dropped, which puts the
    // archive beside the folder and not inside it.
    const std::pair<std::string, std::string> cases[] = {
        {temp / "data/report.final.doc", temp / "data/report.zub"},
        {temp / "data/README", temp / "data/README.zub"},
        {temp / "work/photos/", temp / "work/photos.zub"},
    };
    for (const auto& [input, archive] : cases) {
        const ProgramOutcome result = RunZub({"pack", input});
        EXPECT_EQ(result.status, 0) << input << ": " << result.errors;
        EXPECT_TRUE(InspectArchiveFile(archive)) << archive;
    }
}

TEST(ZubPack, ExistingArchiveIsReplacedOnlyWithForce)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("a.txt", "new content");
    const std::string archive = temp.MakeFile("a.zub", "old");
    ProgramOutcome result = RunZub({"pack", "-o", archive, file});
    EXPECT_EQ(result.status, 2);
    // The refusal has to name the flag that would allow the replacement.
    EXPECT_NE(result.errors.find("-f"), std::string::npos) << result.errors;
    // Still the three bytes of "old": a refused run must not touch the existing file.
    EXPECT_EQ(ReadWholeFile(archive).size(), 3u);

    result = RunZub({"pack", "-f", "-o", archive, file});
    EXPECT_EQ(result.status, 0) << result.errors;
    const auto packed = InspectArchiveFile(archive);
    ASSERT_TRUE(packed);
    // No id options were given, so these are the program's defaults.
    EXPECT_EQ(packed->header.adPageId, 8);
    EXPECT_EQ(packed->header.userId, 6);
}

// Status 0 means that all went well, 1 that an item could not be stored, and 2 that the command
// line was refused or the archive could not be written. In the cases with status 1 or 2, stderr
// must also name the cause, such as the path or the bad value.
TEST(ZubPack, ExitStatusTellsWhatWasWritten)
{
    TempFolder temp;
    temp.MakeFile("d/a.txt", "a");
    temp.MakeFile("d/\xEF\xB8\x90.txt", "U+FE10, which the code page has no code for");
    temp.MakeFile("e/x.txt", "x");
    struct Case {
        Arguments arguments;
        int status;
        // An empty text is found in any string, so for the cases with "" only the status counts.
        std::string message;   // a part of what stderr must say
    };
    // The cases run in this order in one temporary folder. The -o archives are written outside "d"
    // and "e", so they never become items of a later case.
    const Case cases[] = {
        {{"pack", "-o", temp / "d1.zub", "--ad-page-id", "12", "--user-id", "34", temp / "e"}, 0, ""},
        {{"pack", "-o", temp / "d2.zub", temp / "d"}, 1, "\xEF\xB8\x90.txt"},
        {{"pack", "-o", temp / "missing/d.zub", temp / "d"}, 2, "missing/d.zub"},
        {{"pack"}, 2, "PATH"},
        {{"pack", "--user-id", "twelve", temp / "d"}, 2, "twelve"},
        {{"pack", "--each", temp / "e"}, 0, ""},
        {{"frobnicate"}, 2, "unknown command"},
    };
    for (const Case& c : cases) {
        const ProgramOutcome result = RunZub(c.arguments);
        EXPECT_EQ(result.status, c.status) << Joined(c.arguments) << "\n" << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << Joined(c.arguments) << "\n" << result.errors;
    }
    // The first case passed both ids on the command line, and they must arrive in the header in
    // place of the defaults.
    const auto withIds = InspectArchiveFile(temp / "d1.zub");
    ASSERT_TRUE(withIds);
    EXPECT_EQ(withIds->header.adPageId, 12);
    EXPECT_EQ(withIds->header.userId, 34);
    EXPECT_TRUE(InspectArchiveFile(temp / "e/x.zub"));
}

// x.txt and x.doc would both become x.zub, so here the archives keep the full item name, as in
// x.txt.zub. In the test above, x.txt is alone in its folder and gives x.zub.
TEST(ZubPack, EachCanBeRunAgainOverTheSameFolder)
{
    TempFolder temp;
    temp.MakeFile("in/x.txt", "text");
    temp.MakeFile("in/x.doc", "document");
    temp.MakeFile("in/pics/p.png", "png");
    const ProgramOutcome first = RunZub({"pack", "--each", temp / "in"});
    ASSERT_EQ(first.status, 0) << first.errors;
    const auto archive = ReadWholeFile(temp / "in/x.txt.zub");
    ASSERT_FALSE(archive.empty());

    // The folder now also holds the archives of the first run. They must be passed over with a
    // note, not packed into x.txt.zub.zub, and the note alone does not spoil the exit status.
    const ProgramOutcome second = RunZub({"pack", "--each", temp / "in"});
    EXPECT_EQ(second.status, 0) << second.errors;
    EXPECT_NE(second.errors.find("x.txt.zub: it is an archive already"), std::string::npos) << second.errors;
    // Compared byte for byte with the copy read after the first run.
    EXPECT_EQ(ReadWholeFile(temp / "in/x.txt.zub"), archive);
    EXPECT_EQ(platform::ListFolder(temp / "in").names.size(), 6u);   // 3 items and their 3 archives
}

} // namespace
} // namespace zubri::testing
