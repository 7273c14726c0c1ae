// Progress reports over a whole job.
#include "PackTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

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


// Reports from whichever thread encodes, kept under a lock so the test can wait on them.
class WaitableObserver final : public IPackObserver {
public:
    void OnProgress(int32_t percent) override { Record(percent); }
    void OnJobComplete(int32_t percent) override { Record(percent); }
    bool ConfirmOverwrite(const std::string&, const std::string&) override { return true; }
    void OnJobFinished(const PackResult&) override {}
    void OnFileStarted(const std::string& path) override
    {
        if (onFileStarted) onFileStarted(path);
    }
    void OnEntryStarted(const std::string& path) override
    {
        std::lock_guard lock(mutex_);
        named_.push_back(path);
        changed_.notify_all();
    }
    void OnBytesDone(uint64_t done, uint64_t) override
    {
        std::lock_guard lock(mutex_);
        done_ = std::max(done_, done);
        changed_.notify_all();
    }

    // Waits until the reports have reached `bytes`; false when they stand still for the whole bound.
    bool WaitForBytesDone(uint64_t bytes, std::chrono::seconds bound)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return done_ >= bytes; });
    }
    std::vector<std::string> Named()
    {
        std::lock_guard lock(mutex_);
        return named_;
    }
    std::vector<int32_t> Percents()
    {
        std::lock_guard lock(mutex_);
        return percents_;
    }

    std::function<void(const std::string&)> onFileStarted;

private:
    void Record(int32_t percent)
    {
        std::lock_guard lock(mutex_);
        percents_.push_back(percent);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t done_ = 0;
    std::vector<std::string> named_;
    std::vector<int32_t> percents_;
};

// A large file late in the job is started early on a pool thread. While the job's own thread does
// nothing (held here in the walk, as a busy machine may hold it), the large file's encoding still moves
// the progress, and the file named is the large one, not one the walk queued.
TEST(PackProgress, FileStartedEarlyMovesProgressWhileTheJobsThreadStands)
{
    TempFolder temp;
    const std::string small = temp.MakeFile("d/a.txt", SampleBytes(1200 << 10, 1));
    const std::string large = temp.MakeFile("d/z.bin", SampleBytes(6 << 20, 2));
    WaitableObserver observer;
    bool progressedWhileHeld = false;
    std::vector<std::string> namedWhileHeld;
    observer.onFileStarted = [&](const std::string& path) {
        if (path != small) return;
        // Waits on the reports themselves; the bound only ends a run in which they never come.
        progressedWhileHeld = observer.WaitForBytesDone(6 << 20, std::chrono::seconds(60));
        namedWhileHeld = observer.Named();
    };
    PackJob job = SingleArchiveJob({small, large}, temp / "d/out.zub", &observer);
    job.encoders = 2;
    const PackResult result = RunPackJob(job);
    EXPECT_TRUE(result.WroteEverything());
    EXPECT_TRUE(progressedWhileHeld) << "the large file was encoded without a progress report";
    ASSERT_FALSE(namedWhileHeld.empty());
    EXPECT_EQ(namedWhileHeld.back(), large);
    const auto percents = observer.Percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(observer.Named().back(), small);   // encoded last, once the walk went on
}

} // namespace
} // namespace zubri::testing
