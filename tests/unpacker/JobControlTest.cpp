// Jobs on their worker thread: starting one while the last is finishing, and cancelling one, also
// while the window is waiting for the worker and the worker for the window.
#include "platform/Platform.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"
#include "tests/unpacker/UnpackTestSupport.h"
#include "unpacker/EntryDecoder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

namespace zubri::testing {
namespace {

// An archive whose first file takes many decoding steps (a 64 KiB dictionary, 2 MB of data).
std::string SlowArchive(const TempFolder& temp)
{
    return temp.MakeFile("slow.zub",
                         ArchiveBuilder().File("big", SampleBytes(2000000, 5), 1u << 16).File("after", "after").Build());
}

// Every file of the tree is one of the allowed ones, complete.
bool OnlyCompleteFiles(const Tree& tree, const Tree& allowed)
{
    for (const auto& [path, content] : tree)
        if (allowed.count(path) == 0 || allowed.at(path) != content) return false;
    return true;
}

void Start(UnpackRunner& runner, UnpackJob& job, int32_t mode, const std::vector<std::string>& archives,
           RecordingObserver& observer)
{
    job.mode = mode;
    job.archives = archives;
    job.observer = &observer;
    job.adPagePanel = &observer;
    ASSERT_TRUE(runner.Start(job));
}

TEST(JobControl, WorkerRunsTheJobAndEndsWithItsResult)
{
    TempFolder temp;
    const std::string archive = temp.MakeFile("a.zub", ArchiveBuilder().File("a.txt", "a").Build());
    UnpackRunner runner;
    UnpackJob job;
    RecordingObserver observer;
    std::thread::id endedOn;
    observer.onEnded = [&] { endedOn = std::this_thread::get_id(); };
    Start(runner, job, kModeOneHere, {archive}, observer);
    runner.Wait();
    EXPECT_NE(endedOn, std::this_thread::get_id());
    EXPECT_EQ(observer.Events(), (std::vector<std::string>{"started", "header 8 6", "header 8 6", "entry a.txt",
                                                           "complete 100 open " + temp.Path() + "/", "ended"}));
    EXPECT_TRUE(observer.endedResult.AllExtracted());
    EXPECT_FALSE(runner.Running());
}

// The window enables its buttons at completion; a new start waits for the worker still finishing.
TEST(JobControl, NextJobWaitsForTheLastWorkerToEnd)
{
    TempFolder temp;
    const std::string archive = temp.MakeFile("a.zub", ArchiveBuilder().File("a.txt", "a").Build());
    UnpackRunner runner;
    UnpackJob job;
    RecordingObserver first;
    first.onEnded = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
    Start(runner, job, kModeOneHere, {archive}, first);
    RecordingObserver second;
    Start(runner, job, kModeOneNewFolder, {archive}, second);
    runner.Wait();
    EXPECT_EQ(first.Events().back(), "ended");
    EXPECT_EQ(second.Events().back(), "ended");
    EXPECT_EQ(Text(ReadWholeFile(temp / "a/a.txt")), "a");
}

TEST(JobControl, CancelledJobStopsAfterItsStepAndLeavesNoPartialFile)
{
    TempFolder temp;
    const std::string archive = SlowArchive(temp);
    UnpackRunner runner;
    UnpackJob job;
    job.decoders = 1;
    RecordingObserver observer;
    int reports = 0;
    observer.onProgress = [&](int32_t) {
        if (++reports == 2) runner.RequestCancel();
    };
    Start(runner, job, kModeOneHere, {archive}, observer);
    runner.Wait();
    EXPECT_TRUE(runner.LastRun()->result.cancelled);
    EXPECT_EQ(reports, 2);   // nothing is reported after the request
    EXPECT_TRUE(observer.Events("complete").empty());
    EXPECT_TRUE(observer.Events("ended").empty());
    EXPECT_EQ(ReadTree(temp.Path()), (Tree{{"slow.zub", Text(ReadWholeFile(archive))}}));
}

// With several decoders, a cancel that comes while the walk hands out the third entry stops every
// decoder: what is left are complete files only, and nothing after it is started.
TEST(JobControl, CancelStopsEveryDecoderAndLeavesOnlyCompleteFiles)
{
    const std::vector<uint8_t> one = SampleBytes(2000000, 5);
    const std::vector<uint8_t> two = SampleBytes(2000000, 6);
    for (const unsigned decoders : {2u, 4u}) {
        TempFolder temp;
        const std::string archive = temp.MakeFile(
            "slow.zub",
            ArchiveBuilder().File("one", one, 1u << 16).File("two", two, 1u << 16).File("three", "3").File("four", "4").Build());
        UnpackRunner runner;
        UnpackJob job;
        job.decoders = decoders;
        RecordingObserver observer;
        observer.onEntry = [&](const std::string& name) {
            if (name == "three") runner.RequestCancel();
        };
        Start(runner, job, kModeOneHere, {archive}, observer);
        runner.Wait();
        EXPECT_TRUE(runner.LastRun()->result.cancelled) << decoders;
        EXPECT_TRUE(observer.Events("complete").empty()) << decoders;
        EXPECT_TRUE(observer.Events("ended").empty()) << decoders;
        EXPECT_EQ(observer.Events("entry").size(), 3u) << decoders;
        const Tree tree = ReadTree(temp.Path());
        EXPECT_TRUE(OnlyCompleteFiles(tree, {{"slow.zub", Text(ReadWholeFile(archive))}, {"one", Text(one)}, {"two", Text(two)}}))
            << decoders << ": " << ::testing::PrintToString(tree.size());
    }
}

// A cancel while a lone large entry is read and written beside its decoder stops it: the job ends
// cancelled and leaves no part of the file (only whole files: the small one after it, decoded by the
// other decoder meanwhile, or the large one where it had been decoded already).
TEST(JobControl, CancelDuringALoneLargeEntryLeavesNoPartialFile)
{
    const std::vector<uint8_t> content = SampleBytes(4u << 20, 22);
    TempFolder temp;
    const std::string archive =
        temp.MakeFile("large.zub", ArchiveBuilder().File("large", content, 1u << 20).File("after", "after").Build());
    UnpackRunner runner;
    UnpackJob job;
    job.decoders = 2;
    RecordingObserver observer;
    observer.onProgress = [&](int32_t) { runner.RequestCancel(); };
    const uint64_t before = EntryDecoder::IoThreadEntriesForTesting();
    Start(runner, job, kModeOneHere, {archive}, observer);
    runner.Wait();
    EXPECT_TRUE(runner.LastRun()->result.cancelled);
    EXPECT_TRUE(observer.Events("ended").empty());
    if (platform::ProcessorCount() > 1) EXPECT_EQ(EntryDecoder::IoThreadEntriesForTesting() - before, 1u);
    const Tree tree = ReadTree(temp.Path());
    EXPECT_TRUE(OnlyCompleteFiles(
        tree, {{"large.zub", Text(ReadWholeFile(archive))}, {"large", Text(content)}, {"after", "after"}}))
        << ::testing::PrintToString(tree.size());
}

// A window that applies every report on its own thread, the worker waiting meanwhile.
class WindowThread {
public:
    void Apply(const std::function<void()>& change)
    {
        std::unique_lock lock(mutex_);
        bool done = false;
        pending_.push_back([&] {
            change();
            done = true;
        });
        changed_.wait(lock, [&] { return done; });
    }
    void ProcessEvents()
    {
        std::unique_lock lock(mutex_);
        while (!pending_.empty()) {
            pending_.front()();
            pending_.pop_front();
        }
        changed_.notify_all();
    }
    bool HasPending()
    {
        std::lock_guard lock(mutex_);
        return !pending_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> pending_;
};

TEST(JobControl, WindowClosingWhileTheWorkerWaitsForItCancelsWithoutDeadlock)
{
    TempFolder temp;
    const std::string archive = SlowArchive(temp);
    WindowThread window;
    int applied = 0;
    struct MarshallingObserver : RecordingObserver {
        WindowThread* window = nullptr;
        int* applied = nullptr;
        void OnProgress(int32_t percent) override
        {
            window->Apply([&] { ++*applied; });
            RecordingObserver::OnProgress(percent);
        }
    } observer;
    observer.window = &window;
    observer.applied = &applied;
    UnpackRunner runner;
    UnpackJob job;
    Start(runner, job, kModeOneHere, {archive}, observer);
    while (!window.HasPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The window closes: it cancels while a report waits for it, and keeps processing its events.
    runner.CancelAndWait([&] { window.ProcessEvents(); });
    EXPECT_TRUE(runner.LastRun()->result.cancelled);
    EXPECT_FALSE(runner.Running());
    EXPECT_LE(applied, 1);
    EXPECT_FALSE(platform::PathExists(temp / "big"));
}

TEST(JobControl, RunnerEndsItsWorkerBeforeItGoes)
{
    TempFolder temp;
    const std::string archive = SlowArchive(temp);
    RecordingObserver observer;
    {
        UnpackRunner runner;
        UnpackJob job;
        Start(runner, job, kModeOneHere, {archive}, observer);
    }
    // Several decoders: "after" may be complete before the cancel stops "big".
    EXPECT_TRUE(OnlyCompleteFiles(ReadTree(temp.Path()),
                                  {{"slow.zub", Text(ReadWholeFile(archive))}, {"after", "after"}}));
    EXPECT_FALSE(platform::PathExists(temp / "big"));
}

} // namespace
} // namespace zubri::testing
