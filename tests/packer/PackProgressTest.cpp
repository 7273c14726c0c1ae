// Progress reports over a whole job.
#include "PackTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace zubri::testing {
namespace {

TEST(PackProgress, EmptyTotalCompletesAtTheFirstReportWithoutDivision)
{
    TempFolder temp;
    const std::vector<std::string> inputs = {temp.MakeFile("d/a"), temp.MakeFile("d/b")};
    RecordingObserver observer;
    PackJob job = SingleArchiveJob(inputs, temp / "d/a.zub", &observer);
    RunPackJob(job);
    ASSERT_FALSE(observer.reports.empty());
    EXPECT_EQ(observer.completions.front(), 100);
    EXPECT_EQ(observer.reports.size(), observer.completions.size());
    EXPECT_EQ(observer.finished, 1);
}

TEST(PackProgress, SecondJobOfTheSameRecordStartsAtZero)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("d/a.bin", SampleBytes(400000, 3));
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({file}, temp / "d/a.zub", &observer);
    RunPackJob(job);
    ASSERT_EQ(observer.reports.back(), 100);
    observer.reports.clear();
    job.outputPath = temp / "d/again.zub";
    RunPackJob(job);
    ASSERT_GT(observer.reports.size(), 1u);
    EXPECT_LT(observer.reports.front(), 50);
    EXPECT_TRUE(std::is_sorted(observer.reports.begin(), observer.reports.end()));
    EXPECT_EQ(observer.reports.back(), 100);
    EXPECT_EQ(observer.finished, 2);
}

TEST(PackProgress, OnlyEmptyFoldersMakeNoReportButTheJobStillFinishes)
{
    TempFolder temp;
    temp.MakeFolder("tree/x/y");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "tree"}, temp / "tree.zub", &observer);
    const PackResult result = RunPackJob(job);
    EXPECT_TRUE(observer.reports.empty());
    EXPECT_EQ(observer.finished, 1);
    EXPECT_TRUE(result.WroteEverything());
}

} // namespace
} // namespace zubri::testing
