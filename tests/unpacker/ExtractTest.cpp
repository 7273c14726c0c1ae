// Extraction jobs over sound archives: where each mode puts things, what the window and the ad page
// panel are told, and in which order.
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"
#include "tests/unpacker/UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zubri::testing {
namespace {

// Source files that the tests pack.
struct Sources {
    // x1 and x2 share the file name x.txt but differ in content, so a test that puts both into one
    // folder can tell from the text which one is there. The empty file and the empty folder are in
    // docs because neither adds a byte to a total, yet both have to appear after extraction.
    explicit Sources(const TempFolder& temp)
    {
        temp.MakeFile("src/docs/a.txt", "alpha");
        temp.MakeFile("src/docs/empty", "");
        temp.MakeFile("src/docs/sub/b.bin", SampleBytes(150000, 2));
        temp.MakeFolder("src/docs/nothing");
        temp.MakeFile("src/one/x.txt", "x from the first");
        temp.MakeFile("src/two/x.txt", "x from the second");
        temp.MakeFile("src/two/y.txt", "y");
        docs = temp / "src/docs";
        x1 = temp / "src/one/x.txt";
        x2 = temp / "src/two/x.txt";
        y = temp / "src/two/y.txt";
    }
    std::string docs, x1, x2, y;
};

// Builds the expectation from the packed sources on disk instead of from literals, so a change in
// Sources carries over. The keys from ReadTree are relative to src/docs: with the prefix
// "photos/", a.txt becomes photos/docs/a.txt. The docs folder itself has to be added by hand, and
// a folder named by the prefix is left to the caller.
Tree DocsTree(const TempFolder& temp, const std::string& prefix)
{
    Tree tree;
    for (const auto& [path, content] : ReadTree(temp / "src/docs")) tree[prefix + "docs/" + path] = content;
    tree[prefix + "docs"] = "<folder>";
    return tree;
}

// Works on its own copy and drops the .zub keys at whatever depth they stand. The comparisons need
// it because the archives lie in the very folder they are extracted into.
Tree WithoutArchives(Tree tree)
{
    std::erase_if(tree, [](const auto& item) { return item.first.ends_with(".zub"); });
    return tree;
}

TEST(Extract, EachModePutsTheArchivesWhereItSays)
{
    struct Case {
        int32_t mode;
        // The inputs are short keys, not paths, since the temporary folder does not exist yet when
        // the table is built. The loop below looks them up with at(), which throws on a misspelt
        // key.
        std::vector<std::pair<std::string, std::vector<std::string>>> archives;   // name -> inputs
        std::function<Tree(const TempFolder&)> expected;
        std::vector<std::string> leftUntouched;
    };
    const Case cases[] = {
        {kModeOneHere, {{"photos.2020.zub", {"docs"}}}, [](const TempFolder& t) { return DocsTree(t, ""); }, {}},
        {kModeOneNewFolder, {{"photos.2020.zub", {"docs"}}},
         [](const TempFolder& t) {
             Tree tree = DocsTree(t, "photos/");
             tree["photos"] = "<folder>";
             return tree;
         },
         {}},
        {kModeManyHere, {{"one.zub", {"docs"}}, {"two.zub", {"x2", "y"}}},
         [](const TempFolder& t) {
             Tree tree = DocsTree(t, "");
             tree["x.txt"] = "x from the second";
             tree["y.txt"] = "y";
             return tree;
         },
         {}},
        // Both archives go into the same new folder a; x.txt of the second stays as the first wrote it.
        {kModeManyNewFolder, {{"a.1.zub", {"docs", "x1"}}, {"a.2.zub", {"x2", "y"}}},
         [](const TempFolder& t) {
             Tree tree = DocsTree(t, "a/");
             tree["a"] = "<folder>";
             tree["a/x.txt"] = "x from the first";
             tree["a/y.txt"] = "y";
             return tree;
         },
         {"x.txt"}},
    };
    // A fresh temporary folder per case keeps the output of one mode from being taken for that of
    // the next, or from being left untouched as already existing.
    for (const Case& c : cases) {
        TempFolder temp;
        const Sources sources(temp);
        const std::map<std::string, std::string> inputs = {
            {"docs", sources.docs}, {"x1", sources.x1}, {"x2", sources.x2}, {"y", sources.y}};
        // The archives get a folder of their own, apart from src, so that the tree read back holds
        // nothing but archives and what came out of them.
        const std::string folder = temp.MakeFolder("archives");
        std::vector<std::string> archives;
        for (const auto& [name, items] : c.archives) {
            std::vector<std::string> paths;
            for (const std::string& item : items) paths.push_back(inputs.at(item));
            PackArchive(paths, folder + "/" + name);
            // The order of this list is the order of extraction. It decides the last case: a.1.zub
            // writes a/x.txt first, so the x.txt of a.2.zub finds its name taken.
            archives.push_back(folder + "/" + name);
        }
        UnpackJob job;
        RecordingObserver observer;
        const auto run = RunJob(job, c.mode, archives, observer);
        ASSERT_TRUE(run);

        EXPECT_EQ(WithoutArchives(ReadTree(folder)), c.expected(temp)) << "mode " << c.mode;
        std::vector<std::string> untouched;
        for (const UnpackIssue& issue : run->result.Of(UnpackIssueGroup::LeftUntouched)) untouched.push_back(issue.entry);
        EXPECT_EQ(untouched, c.leftUntouched) << "mode " << c.mode;
        // Compares the whole issue list with the untouched names alone, so an issue of another
        // group makes the case fail even though the list above matches.
        EXPECT_EQ(run->result.issues.size(), c.leftUntouched.size()) << "mode " << c.mode;
        EXPECT_EQ(run->result.filesLeftUntouched, c.leftUntouched.size()) << "mode " << c.mode;
        // The folder opened at the end is the one that holds the archives, also in the new-folder modes.
        EXPECT_EQ(observer.Events("complete"), std::vector<std::string>{"complete 100 open " + folder + "/"});
        // Two events per archive: 2 for the cases with one archive, 4 for those with two.
        EXPECT_EQ(observer.Events("header").size(), 2 * archives.size());
        EXPECT_EQ(observer.Events().back(), "ended");
        // Held in a variable because begin and end must come from the same vector. Sorted here
        // allows repeats: several reports may carry the same percentage, but none may go back.
        const std::vector<int32_t> percents = observer.Percents();
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << "mode " << c.mode;
        // In the last case the second x.txt is not written, yet the bytes done still end at the
        // total. A file left untouched must therefore count its size as done, or the progress
        // would stop short.
        EXPECT_EQ(observer.bytesDone.back(), run->totalSize);
    }
}

TEST(Extract, ExtractingOverAnEarlierExtractionLeavesEveryFileAsItWas)
{
    TempFolder temp;
    const Sources sources(temp);
    const std::string archive = temp / "out/docs.zub";
    temp.MakeFolder("out");
    PackArchive({sources.docs}, archive);
    UnpackJob job;
    RecordingObserver first;
    ASSERT_TRUE(RunJob(job, kModeOneHere, {archive}, first).value().result.AllExtracted());
    // The edit makes a rewrite visible. The other files hold what the archive holds, so
    // overwriting them would not show in the tree; the untouched count below covers them.
    WriteWholeFile(temp / "out/docs/a.txt", ArchiveBuilder::Bytes("the user's own"));
    const Tree before = ReadTree(temp / "out");

    RecordingObserver second;
    const auto run = RunJob(job, kModeOneHere, {archive}, second);
    ASSERT_TRUE(run);
    EXPECT_EQ(ReadTree(temp / "out"), before);
    // The three are a.txt, empty and sub/b.bin. The folders docs, sub and nothing exist already as
    // well, but an existing folder is simply used and adds nothing to this group.
    EXPECT_EQ(run->result.Of(UnpackIssueGroup::LeftUntouched).size(), 3u);
    EXPECT_EQ(run->result.filesLeftUntouched, 3u);
    EXPECT_EQ(run->result.filesExtracted, 0u);
    EXPECT_EQ(second.Events("complete"), std::vector<std::string>{"complete 100 open " + temp / "out/"});
    EXPECT_EQ(second.Events().back(), "ended");
}

TEST(Extract, ArchiveTotalZeroCompletesAtTheFirstReport)
{
    TempFolder temp;
    const std::string archive =
        temp.MakeFile("empty.zub", ArchiveBuilder().Folder("d").File("d\\a", "").File("d\\b", "").Build());
    UnpackJob job;
    RecordingObserver observer;
    const auto run = RunJob(job, kModeOneHere, {archive}, observer);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->totalSize, 0u);
    // With a total of 0 bytes there is no fraction to compute, so the first report has to be 100
    // outright. It must also be the last one, although the archive holds two files.
    EXPECT_EQ(observer.Percents(), std::vector<int32_t>{100});
    EXPECT_EQ(ReadTree(temp / "d"), (Tree{{"a", ""}, {"b", ""}}));
}

TEST(Extract, FileWithoutTheSignatureAddsNothingAndCreatesNothing)
{
    TempFolder temp;
    const std::string first = temp.MakeFile("first.zub", ArchiveBuilder(1, 10).File("one.txt", "one").Build());
    // The text shares its first three bytes with the signature XIAR, so a comparison that stopped
    // short of the fourth byte would accept it.
    const std::string bogus = temp.MakeFile("bogus.zub", "XIAx and something that looks like records");
    const std::string second = temp.MakeFile("second.zub", ArchiveBuilder(2, 20).File("two.txt", "two!").Build());
    UnpackJob job;
    RecordingObserver observer;
    const auto run = RunJob(job, kModeManyHere, {first, bogus, second}, observer);
    ASSERT_TRUE(run);
    // 3 bytes of "one" and 4 of "two!"; the file in the middle adds nothing.
    EXPECT_EQ(run->totalSize, 7u);
    ASSERT_EQ(run->result.issues.size(), 1u);
    EXPECT_EQ(run->result.issues[0].kind, UnpackIssueKind::NotAnArchive);
    EXPECT_EQ(run->result.issues[0].archive, bogus);
    EXPECT_EQ(run->result.filesExtracted, 2u);
    EXPECT_EQ(WithoutArchives(ReadTree(temp.Path())), (Tree{{"one.txt", "one"}, {"two.txt", "two!"}}));
    // Each archive's IDs reach the panel twice, pre-pass then walk, in list order.
    EXPECT_EQ(observer.Events("header"),
              (std::vector<std::string>{"header 1 10", "header 2 20", "header 1 10", "header 2 20"}));
    // The run ends with the IDs of the archive walked last, here the 2 and 20 given to the builder
    // of second.zub.
    EXPECT_EQ(run->adPageId, 2);
    EXPECT_EQ(run->userId, 20);
}

// Completion comes once everything is in place, also what follows the last byte: an empty file or a
// folder after the last file counts for no byte of the total.
TEST(Extract, CompletionIsReportedOnceEverythingIsInPlace)
{
    struct Case {
        const char* last;
        std::vector<uint8_t> archive;
    };
    // Three ways for an archive to end: with a file that has bytes, with an empty file and with a
    // folder. In the latter two all 1000 bytes are done before the last entry exists, so
    // completing as soon as the byte count is full would be too early.
    const std::vector<Case> cases = {
        {"last", ArchiveBuilder().File("first", SampleBytes(100000, 1)).File("last", SampleBytes(50000, 2)).Build()},
        {"last", ArchiveBuilder().File("first", SampleBytes(1000, 1)).File("last", "").Build()},
        {"last", ArchiveBuilder().File("first", SampleBytes(1000, 1)).Folder("last").Build()},
    };
    for (const Case& c : cases) {
        for (const unsigned decoders : {1u, 2u}) {
            TempFolder temp;
            const std::string archive = temp.MakeFile("a.zub", c.archive);
            UnpackJob job;
            job.decoders = decoders;
            // Starts as false, so a job that never reports completion fails the check too.
            bool lastExistedAtCompletion = false;
            struct : RecordingObserver {
                std::function<void()> onComplete;
                void OnJobComplete(int32_t percent, bool open, const std::string& folder) override
                {
                    // The check has to run inside the callback. Once RunJob has returned, the last
                    // entry exists whether completion came too early or not.
                    onComplete();
                    RecordingObserver::OnJobComplete(percent, open, folder);
                }
            } checking;
            checking.onComplete = [&] { lastExistedAtCompletion = platform::PathExists(temp / c.last); };
            const auto run = RunJob(job, kModeOneHere, {archive}, checking);
            ASSERT_TRUE(run);
            EXPECT_TRUE(lastExistedAtCompletion) << decoders;
            EXPECT_EQ(checking.Events("complete"), std::vector<std::string>{"complete 100 open " + temp.Path() + "/"});
            EXPECT_EQ(checking.Events().back(), "ended");
        }
    }
}

// Without a file entry there is no progress report to complete the job: the worker completes it.
TEST(Extract, JobWithoutFileEntriesStillCompletesWhenItEnds)
{
    TempFolder temp;
    const std::string folders = temp.MakeFile("folders.zub", ArchiveBuilder().Folder("a").Folder("a\\b").Build());
    const std::string bogus = temp.MakeFile("bogus.zub", "nothing");
    // The second archive leaves an issue instead of folders, and the job must still complete at
    // 100 and end like the first.
    for (const std::string& archive : {folders, bogus}) {
        UnpackJob job;
        RecordingObserver observer;
        const auto run = RunJob(job, kModeOneHere, {archive}, observer);
        ASSERT_TRUE(run);
        EXPECT_EQ(observer.Events("complete"), std::vector<std::string>{"complete 100 open " + temp.Path() + "/"});
        EXPECT_EQ(observer.Events().back(), "ended");
    }
    EXPECT_TRUE(platform::IsFolder(temp / "a/b"));
}

TEST(Extract, CommandLineJobKeepsItsFolderClosedAndTheNextJobStartsAtZero)
{
    TempFolder temp;
    const std::string archive = temp.MakeFile(
        "a.zub", ArchiveBuilder().File("1", SampleBytes(30000, 1)).File("2", SampleBytes(30000, 2)).Build());
    UnpackJob job;
    job.openFolderWhenDone = false;
    job.decoders = 1;   // reports come after every step, so that the second job reports before its end
    RecordingObserver first;
    ASSERT_TRUE(RunJob(job, kModeOneHere, {archive}, first));
    EXPECT_EQ(first.Events("complete"), std::vector<std::string>{"complete 100 keep " + temp.Path() + "/"});
    job.openFolderWhenDone = true;   // as the window refills its record after the command line's job

    RecordingObserver second;
    // The new folder a/ is empty at this point, so the files are decoded again. In the first job's
    // mode they would already exist and be left untouched.
    const auto run = RunJob(job, kModeOneNewFolder, {archive}, second);
    ASSERT_TRUE(run);
    // A first report of 100 would mean that the bytes of the earlier job were still counted in the
    // reused job object.
    EXPECT_LT(second.Percents().front(), 100);
    EXPECT_EQ(second.Events("complete"), std::vector<std::string>{"complete 100 open " + temp.Path() + "/"});
}

TEST(Extract, JobDoesNotStartWithoutAnExistingFolder)
{
    UnpackJob job;
    RecordingObserver observer;
    EXPECT_FALSE(RunJob(job, kModeOneHere, {"/no/such/folder/a.zub"}, observer));
    EXPECT_EQ(observer.Events(), std::vector<std::string>{std::string("refused ") + kDestinationMissingText});
    RecordingObserver silent;
    // A path without a folder part is refused as well, but with no event at all, unlike the
    // missing folder above, which is reported with a text.
    EXPECT_FALSE(RunJob(job, kModeOneHere, {"a.zub"}, silent));
    EXPECT_TRUE(silent.Events().empty());
}

TEST(Extract, ArchiveFolderNameIsTheNameUpToItsFirstDot)
{
    TempFolder temp;
    // The last two cases need this folder on disk: they are the ones whose name keeps an inner
    // dot, with or without a slash at the end. In the others a dot at the very start does not
    // count as the first one, so .notes.zub gives .notes.
    temp.MakeFolder("some.folder");
    const std::pair<std::string, std::string> cases[] = {
        {"/x/photos.2020.zub", "photos"},
        {"/x/a.zub", "a"},
        {"/x/README", "README"},
        {"/x/.notes.zub", ".notes"},
        {temp / "some.folder", "some.folder"},
        {temp / "some.folder/", "some.folder"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(ArchiveFolderName(path), name) << path;
}

} // namespace
} // namespace zubri::testing
