// A job stopped on request: it ends soon, the archive being written is gone and nothing else changed.
#include "PackTestSupport.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zubri::testing {
namespace {

std::vector<std::string> SortedNames(const std::string& folder)
{
    auto names = platform::ListFolder(folder).names;
    std::sort(names.begin(), names.end());
    return names;
}

// Requests the cancel once the job has packed `after` bytes, from the worker's own report or, with
// `fromOtherThread`, from another thread as a window does; remembers when.
class CancellingObserver : public RecordingObserver {
public:
    CancellingObserver(platform::CancelRequest& cancel, uint64_t after, bool fromOtherThread)
        : cancel_(cancel), after_(after), fromOtherThread_(fromOtherThread) {}
    ~CancellingObserver() override
    {
        if (canceller_.joinable()) canceller_.join();
    }
    void OnBytesDone(uint64_t done, uint64_t total) override
    {
        RecordingObserver::OnBytesDone(done, total);
        if (requested_ || done < after_) return;
        requested_ = true;
        requestedAt = std::chrono::steady_clock::now();
        if (fromOtherThread_)
            canceller_ = std::thread([this] { cancel_.Request(); });
        else
            cancel_.Request();
    }
    std::chrono::steady_clock::time_point requestedAt;

private:
    platform::CancelRequest& cancel_;
    uint64_t after_;
    bool fromOtherThread_;
    bool requested_ = false;
    std::thread canceller_;
};

// Every encoder path: one encoder writing straight into the archive, and a pool encoding files behind
// the head into memory or temporary files; in mode 1 over an earlier archive, and in mode 4.
TEST(PackCancel, StopsSoonLeavesNoArchiveOrTemporaryAndKeepsTheEarlierArchive)
{
    struct Case {
        const char* name;
        unsigned encoders;
        int32_t mode;
        bool fromOtherThread;
        size_t lastFileSize;   // 6 MiB: large enough to be encoded out of turn, stopped while it runs
    };
    const Case cases[] = {
        {"one encoder", 1, kModeSingleArchive, false, 3 << 20},
        {"pool of four", 4, kModeSingleArchive, true, 3 << 20},
        {"pool, batch", 2, kModeEachItem, true, 3 << 20},
        {"pool of two, a file started early", 2, kModeSingleArchive, true, 6 << 20},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        for (int i = 0; i < 4; ++i)
            temp.MakeFile("in/f" + std::to_string(i) + ".bin", SampleBytes(i == 3 ? c.lastFileSize : 3 << 20, 40 + i));
        temp.MakeFile("in/sub/small.txt", "small");
        const std::string earlier = temp.MakeFile("in.zub", "the archive of yesterday");
        const auto before = SortedNames(temp / "in");

        platform::CancelRequest cancel;
        CancellingObserver observer(cancel, 512 << 10, c.fromOtherThread);
        PackJob job = c.mode == kModeEachItem ? EachItemJob(temp / "in", &observer)
                                               : SingleArchiveJob({temp / "in"}, earlier, &observer);
        job.encoders = c.encoders;
        PackRun run(job, cancel);
        RunPackJob(run);
        const double stopSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - observer.requestedAt).count();
        ::testing::Test::RecordProperty(std::string("stop_seconds_") + std::to_string(&c - cases), std::to_string(stopSeconds));
        std::printf("%s: stopped %.3f s after the request\n", c.name, stopSeconds);

        EXPECT_TRUE(run.result.cancelled) << c.name;
        EXPECT_FALSE(run.result.WroteEverything()) << c.name;
        EXPECT_TRUE(run.result.failures.empty()) << c.name;
        EXPECT_TRUE(run.result.leftOut.empty()) << c.name << ": a cancel is not an item left out";
        EXPECT_EQ(observer.finished, 1) << c.name;
        ASSERT_FALSE(observer.bytesDone.empty());
        EXPECT_LT(observer.bytesDone.back(), run.totalSize) << c.name << ": the job ran to its end";
        // The earlier archive as it was, and nothing added beside it or among the items.
        const auto kept = ReadWholeFile(earlier);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the archive of yesterday") << c.name;
        EXPECT_EQ(SortedNames(temp.Path()), (std::vector<std::string>{"in", "in.zub"})) << c.name;
        if (c.mode == kModeEachItem) {
            // An archive finished before the request stays; only the one being written goes.
            auto now = SortedNames(temp / "in");
            for (const std::string& written : run.result.archivesWritten) {
                EXPECT_TRUE(InspectArchiveFile(written)) << written;
                now.erase(std::find(now.begin(), now.end(), platform::NameOf(written)));
            }
            EXPECT_EQ(now, before) << c.name;
        } else {
            EXPECT_EQ(SortedNames(temp / "in"), before) << c.name;
        }
    }
}

TEST(PackCancel, RequestBeforeTheStartWritesNothingAndAClearedRequestPacksAgain)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("d/a.txt", "abc");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({file}, temp / "d/a.zub", &observer);
    platform::CancelRequest cancel;
    cancel.Request();
    PackRun run(job, cancel);
    RunPackJob(run);
    EXPECT_TRUE(run.result.cancelled);
    EXPECT_FALSE(platform::PathExists(temp / "d/a.zub"));
    EXPECT_EQ(observer.finished, 1);

    cancel.Clear();
    PackRun again(job, cancel);
    RunPackJob(again);
    EXPECT_TRUE(again.result.WroteEverything());
    EXPECT_TRUE(InspectArchiveFile(temp / "d/a.zub"));
}

// The window's way: the runner works from a copy of the record, which the window may refill at once,
// and a cancel request reaches the job it runs.
TEST(PackCancel, RunnerWorksFromItsCopyAndStopsOnRequest)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("d/a.txt", "abc");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({file}, temp / "d/a.zub", &observer);
    PackRunner runner;
    runner.Start(job);
    job.inputs.clear();
    job.outputPath = temp / "d/other.zub";
    runner.Wait();
    EXPECT_FALSE(runner.Running());
    EXPECT_TRUE(InspectArchiveFile(temp / "d/a.zub"));
    EXPECT_FALSE(platform::PathExists(temp / "d/other.zub"));


    // Stopped from the worker's first report through the runner: the next job's request is cleared.
    struct StoppingObserver : RecordingObserver {
        PackRunner* runner = nullptr;
        bool cancelled = false;
        void OnBytesDone(uint64_t done, uint64_t total) override
        {
            RecordingObserver::OnBytesDone(done, total);
            runner->RequestCancel();
        }
        void OnJobFinished(const PackResult& result) override
        {
            RecordingObserver::OnJobFinished(result);
            cancelled = result.cancelled;
        }
    } stopping;
    stopping.runner = &runner;
    const std::string big = temp.MakeFile("e/big.bin", SampleBytes(3 << 20, 7));
    runner.Start(SingleArchiveJob({big}, temp / "e/big.zub", &stopping));
    runner.Wait();
    EXPECT_TRUE(stopping.cancelled);
    EXPECT_EQ(stopping.finished, 1);
    EXPECT_FALSE(platform::PathExists(temp / "e/big.zub"));
    runner.Start(SingleArchiveJob({file}, temp / "d/b.zub", &observer));   // no request left over
    runner.Wait();
    EXPECT_TRUE(InspectArchiveFile(temp / "d/b.zub"));
}

} // namespace
} // namespace zubri::testing
