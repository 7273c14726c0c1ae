// One archive per item, run again and again over the same folder.
#include "PackTestSupport.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zubri::testing {
namespace {

// Checks jobs that give each item of a folder its own archive beside it, so that a later run meets
// the archives of an earlier one. Each test fills a fresh temporary folder, builds a job with
// EachItemJob, runs it with RunPackJob, then compares the result lists, the observer's records and
// the archives on disk. The two helpers make those comparisons independent of listing order: one
// maps file names to bytes, the other reduces issues to sorted names. Job order matters where a
// test runs twice, as the first run's archives are the second run's starting point.
std::map<std::string, std::vector<uint8_t>> FolderContents(const std::string& folder)
{
    std::map<std::string, std::vector<uint8_t>> contents;
    for (const std::string& name : platform::ListFolder(folder).names)
        if (!platform::IsFolder(folder + "/" + name)) contents[name] = ReadWholeFile(folder + "/" + name);
    return contents;
}

// Cuts each path to its last part and sorts, so a test can list bare names whatever order the job
// reported them in. Duplicates stay, so an item reported twice fails the comparison.
std::vector<std::string> IssuePaths(const std::vector<PackIssue>& issues)
{
    std::vector<std::string> paths;
    for (const PackIssue& issue : issues) paths.push_back(platform::NameOf(issue.path));
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(PackBatch, SecondRunReplacesItsOwnArchivesWithTheSameBytesAndNotesThem)
{
    TempFolder temp;
    temp.MakeFile("in/x.txt", "text");
    temp.MakeFile("in/x.doc", "document");
    temp.MakeFile("in/pics/p.png", SampleBytes(5000, 3));
    temp.MakeFile("in/report.final.doc", "report");

    RecordingObserver first;
    PackJob job = EachItemJob(temp / "in", &first);
    const PackResult result = RunPackJob(job);
    ASSERT_TRUE(result.WroteEverything());
    // Taken after the first run, so it holds the three source files and the four archives; the
    // folder pics is skipped, its archive is not.
    const auto afterFirst = FolderContents(temp / "in");
    // x.doc comes before x.txt in byte order and gets the short name.
    EXPECT_EQ(RecordNames(temp / "in/x.zub"), std::vector<std::string>{"x.doc"});
    EXPECT_EQ(RecordNames(temp / "in/x.txt.zub"), std::vector<std::string>{"x.txt"});
    // The short name ends at the first dot: report.final.doc gives report.zub, not
    // report.final.zub.
    EXPECT_EQ(RecordNames(temp / "in/report.zub"), std::vector<std::string>{"report.final.doc"});

    RecordingObserver second;
    // The job is built anew from a folder that now also holds the four archives. They must come
    // back as notes, neither packed themselves nor counted as left out.
    PackJob again = EachItemJob(temp / "in", &second);
    const PackResult againResult = RunPackJob(again);
    EXPECT_TRUE(againResult.WroteEverything());
    EXPECT_TRUE(againResult.leftOut.empty());
    EXPECT_EQ(IssuePaths(againResult.notes),
              (std::vector<std::string>{"pics.zub", "report.zub", "x.txt.zub", "x.zub"}));
    for (const PackIssue& note : againResult.notes) EXPECT_EQ(note.kind, PackIssueKind::IsAnArchive);
    // Compares names as well as bytes, so a stray archive such as x.zub.zub would fail here too.
    EXPECT_EQ(FolderContents(temp / "in"), afterFirst) << "the second run gives the same archives";
    EXPECT_TRUE(std::is_sorted(second.reports.begin(), second.reports.end()));
    EXPECT_EQ(second.reports.back(), 100);
    EXPECT_TRUE(second.questions.empty());
    // A replaced archive counts in both lists, hence four written and four replaced.
    EXPECT_EQ(againResult.archivesWritten.size(), 4u);
    EXPECT_EQ(againResult.archivesReplaced.size(), 4u);
}

// Asked once before a second run writes anything, with the archives it would replace: kept, their items
// are skipped and nothing changes; replaced, they are written again.
TEST(PackBatch, SecondRunAsksOnceAndKeepsOrReplacesTheArchives)
{
    // Each answer gets its own folder, since replacing or keeping changes what a further run would
    // find.
    for (const bool replace : {false, true}) {
        TempFolder temp;
        temp.MakeFile("in/a.txt", "a");
        temp.MakeFile("in/b.txt", "b");
        // Has the ending but is an ordinary item, so the first run packs it into other.zub.zub.
        temp.MakeFile("in/other.zub", "not an archive of this format");
        RecordingObserver first;
        ASSERT_TRUE(RunPackJob(EachItemJob(temp / "in", &first)).WroteEverything());
        temp.MakeFile("in/c.txt", "c, new since the first run");
        // Taken once c.txt exists, so c.zub is the only difference a run that keeps the archives
        // may make.
        const auto before = FolderContents(temp / "in");

        struct AskingObserver : RecordingObserver {
            bool ConfirmReplaceArchives(const std::vector<std::string>& existing) override
            {
                asked.push_back(existing);
                return answer;
            }
            bool answer = false;
            std::vector<std::vector<std::string>> asked;
        } observer;
        observer.answer = replace;
        const PackResult result = RunPackJob(EachItemJob(temp / "in", &observer));

        // Must stop the test on failure, as the next lines index asked[0].
        ASSERT_EQ(observer.asked.size(), 1u) << replace;
        std::sort(observer.asked[0].begin(), observer.asked[0].end());
        EXPECT_EQ(observer.asked[0], (std::vector<std::string>{temp / "in/a.zub", temp / "in/b.zub", temp / "in/other.zub.zub"}));
        EXPECT_EQ(observer.reports.back(), 100);
        EXPECT_TRUE(result.leftOut.empty() && result.failures.empty());
        if (replace) {
            // Four items give four archives, but c.zub is new, so only three count as replaced.
            EXPECT_EQ(result.archivesWritten.size(), 4u);
            EXPECT_EQ(result.archivesReplaced.size(), 3u);
            EXPECT_TRUE(result.kept.empty());
        } else {
            EXPECT_EQ(result.archivesWritten, std::vector<std::string>{temp / "in/c.zub"});
            EXPECT_TRUE(result.archivesReplaced.empty());
            // The kept list names the items that were skipped, not their archives: a.txt, not
            // a.zub.
            EXPECT_EQ(IssuePaths(result.kept), (std::vector<std::string>{"a.txt", "b.txt", "other.zub"}));
            auto after = FolderContents(temp / "in");
            after.erase("c.zub");
            EXPECT_EQ(after, before) << "the kept archives are as they were";
        }
    }
}

// The names follow the stored names' byte order, not the order the folder happens to be listed in.
TEST(PackBatch, ClashesAreSettledByNameWhateverTheListingOrder)
{
    TempFolder temp;
    temp.MakeFile("in/x.txt", "text");
    temp.MakeFile("in/x.doc", "document");
    // The folder x sorts before x.doc and x.txt, so it takes x.zub and both files fall back to
    // their whole names.
    temp.MakeFile("in/x/inner.txt", "a folder named x");
    for (bool reversed : {false, true}) {
        RecordingObserver observer;
        PackJob job = EachItemJob(temp / "in", &observer);
        // The second pass finds the archives of the first in the folder; dropping them gives both
        // passes the same three inputs.
        job.inputs.erase(std::remove_if(job.inputs.begin(), job.inputs.end(),
                                        [](const std::string& p) { return p.ends_with(".zub"); }),
                         job.inputs.end());
        // Sorting first makes both orders known: x, x.doc, x.txt and then exactly the reverse.
        std::sort(job.inputs.begin(), job.inputs.end());
        if (reversed) std::reverse(job.inputs.begin(), job.inputs.end());
        const PackResult result = RunPackJob(job);
        EXPECT_TRUE(result.WroteEverything()) << reversed;
        EXPECT_EQ(RecordNames(temp / "in/x.zub"), (std::vector<std::string>{"x", "x\\inner.txt"})) << reversed;
        EXPECT_EQ(RecordNames(temp / "in/x.doc.zub"), std::vector<std::string>{"x.doc"}) << reversed;
        EXPECT_EQ(RecordNames(temp / "in/x.txt.zub"), std::vector<std::string>{"x.txt"}) << reversed;
    }
}

// A name ending in .zub is no proof: an item that is not an archive is never replaced, and is packed
// itself under its whole name.
TEST(PackBatch, ItemThatIsNotAnArchiveStaysProtected)
{
    TempFolder temp;
    temp.MakeFile("in/notes.zub", "plain text that merely ends in .zub");
    temp.MakeFile("in/notes.txt", "would become notes.zub");
    temp.MakeFile("in/XIAR.zub", "XIA");   // too short to carry the signature
    RecordingObserver observer;
    PackJob job = EachItemJob(temp / "in", &observer);
    const PackResult result = RunPackJob(job);

    EXPECT_EQ(IssuePaths(result.leftOut), std::vector<std::string>{"notes.txt"});
    ASSERT_EQ(result.leftOut.size(), 1u);
    EXPECT_EQ(result.leftOut[0].kind, PackIssueKind::ArchiveWouldReplaceItem);
    // The issue's path is the item left out, while its detail is the item standing where the
    // archive would go.
    EXPECT_EQ(result.leftOut[0].detail, temp / "in/notes.zub");
    // An empty list shows that neither .zub item was taken for an archive.
    EXPECT_TRUE(result.notes.empty());
    const auto kept = ReadWholeFile(temp / "in/notes.zub");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "plain text that merely ends in .zub");
    EXPECT_EQ(RecordNames(temp / "in/notes.zub.zub"), std::vector<std::string>{"notes.zub"});
    EXPECT_EQ(RecordNames(temp / "in/XIAR.zub.zub"), std::vector<std::string>{"XIAR.zub"});
    // Progress still ends at 100 although notes.txt was never packed.
    EXPECT_EQ(observer.reports.back(), 100);
}

} // namespace
} // namespace zubri::testing
