// Several decoders at once: whatever order they finish in, the job leaves the same tree, reports the
// same issues in archive order, and its progress only grows and completes once, after the last file.
#include "platform/Platform.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"
#include "tests/unpacker/UnpackTestSupport.h"
#include "unpacker/DecoderPool.h"
#include "unpacker/EntryDecoder.h"
#include "unpacker/UnpackEngine.h"
#include "unpacker/WindowsNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zubri::testing {
namespace {

// Many small files in folders, a few large ones, empty files and folders, a damaged entry in the
// middle, a file that exists already, hostile names, and entries whose paths depend on an earlier
// entry still being decoded (the same file twice, a folder and a file under the name of a file).
std::vector<uint8_t> BuildMixedArchive(Tree& expected)
{
    ArchiveBuilder builder;
    for (int folder = 0; folder < 8; ++folder) {
        const std::string name = "small" + std::to_string(folder);
        builder.Folder(name);
        expected[name] = "<folder>";
        for (int i = 0; i < 40; ++i) {
            const std::string file = name + "/f" + std::to_string(i) + ".txt";
            const std::string content = "file " + file + std::string(static_cast<size_t>(i * 37), 'x');
            builder.File(ArchiveName(file), content);
            expected[file] = content;
        }
    }
    const std::vector<uint8_t> large = SampleBytes(700000, 7);
    builder.File("large1", large, 1u << 20);
    expected["large1"] = Text(large);
    builder.Folder("empty folder").File("empty", "");
    expected["empty folder"] = "<folder>";
    expected["empty"] = "";

    const std::vector<uint8_t> data = SampleBytes(100000, 4);
    const RawLzmaStream stream = RawLzmaEncode(data, 1u << 16);
    std::vector<uint8_t> damaged = stream.packed;
    for (size_t i = 1000; i < 1010; ++i) damaged[i] ^= 0xA5;
    builder.RawFile("damaged", data.size(), damaged.size(), stream.properties, damaged);

    builder.File("exists", "from the archive");                       // made by the test first
    builder.File("..\\escape", "evil").File("c:\\evil", "evil");
    const std::vector<uint8_t> twice = SampleBytes(300000, 8);
    builder.File("twice", twice, 1u << 16).File("twice", "the second");   // the first one wins
    builder.File("node", SampleBytes(200000, 9), 1u << 16).Folder("node").File("node\\inside", "x");
    expected["twice"] = Text(twice);
    expected["node"] = Text(SampleBytes(200000, 9));
    const std::vector<uint8_t> large2 = SampleBytes(400000, 10);
    builder.File("large2", large2, 1u << 18);
    expected["large2"] = Text(large2);
    for (int i = 0; i < 50; ++i) {
        builder.File("tail" + std::to_string(i), std::to_string(i));
        expected["tail" + std::to_string(i)] = std::to_string(i);
    }
    expected["exists"] = "the user's";
    return builder.Build();
}

// Built once: encoding it takes longer than extracting it.
const std::vector<uint8_t>& MixedArchive(Tree& expected)
{
    static Tree tree;
    static const std::vector<uint8_t> archive = BuildMixedArchive(tree);
    expected = tree;
    return archive;
}

// Takes a picture of the destination when the job reports its completion.
struct CompletionObserver : RecordingObserver {
    std::string folder;
    Tree atCompletion;
    void OnJobComplete(int32_t percent, bool openFolder, const std::string& destination) override
    {
        RecordingObserver::OnJobComplete(percent, openFolder, destination);
        atCompletion = ReadTree(folder);
        atCompletion.erase("mixed.zub");
    }
};

struct JobRun {
    Tree tree;
    Tree atCompletion;   // the tree when completion was reported
    std::vector<std::string> issues;   // "entry: reason", in the order reported
    uint64_t extracted = 0;
    uint64_t leftUntouched = 0;
    std::vector<std::string> events;
    std::vector<uint64_t> bytesDone;
    uint64_t total = 0;
};

JobRun Extract(const std::vector<uint8_t>& archive, unsigned decoders, bool testOnly)
{
    TempFolder temp;
    temp.MakeFile("exists", "the user's");
    const std::string path = temp.MakeFile("mixed.zub", archive);
    UnpackJob job;
    job.decoders = decoders;
    job.testOnly = testOnly;
    CompletionObserver observer;
    observer.folder = temp.Path();
    const auto ran = RunJob(job, kModeOneHere, {path}, observer);
    EXPECT_TRUE(ran);
    std::filesystem::remove(path);
    JobRun run;
    run.tree = ReadTree(temp.Path());
    run.atCompletion = observer.atCompletion;
    run.issues = Entries(ran.value().result.issues);
    run.extracted = ran.value().result.filesExtracted;
    run.leftUntouched = ran.value().result.filesLeftUntouched;
    run.events = observer.Events();
    run.bytesDone = observer.bytesDone;
    run.total = ran.value().totalSize;
    return run;
}

// Progress only grows, completes exactly once with every file in place, and after that nothing but
// the end.
void ExpectOrderlyProgress(const JobRun& run, unsigned decoders)
{
    EXPECT_EQ(run.atCompletion, run.tree) << decoders;
    EXPECT_TRUE(std::is_sorted(run.bytesDone.begin(), run.bytesDone.end())) << decoders;
    ASSERT_FALSE(run.bytesDone.empty()) << decoders;
    EXPECT_EQ(run.bytesDone.back(), run.total) << decoders;
    const auto complete = std::find_if(run.events.begin(), run.events.end(),
                                       [](const std::string& event) { return event.starts_with("complete"); });
    ASSERT_NE(complete, run.events.end()) << decoders;
    EXPECT_TRUE(complete->starts_with("complete 100 ")) << *complete;
    EXPECT_EQ(std::vector<std::string>(complete + 1, run.events.end()), std::vector<std::string>{"ended"}) << decoders;
    std::vector<int32_t> percents;
    for (const std::string& event : run.events)
        if (event.starts_with("progress ")) percents.push_back(std::stoi(event.substr(9)));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << decoders;
}

TEST(ParallelExtract, SameTreeAndIssuesWithOneTwoAndFourDecoders)
{
    Tree expected;
    const std::vector<uint8_t>& archive = MixedArchive(expected);
    const std::vector<std::string> expectedIssues = {
        "damaged: its packed data are damaged",
        "exists: exists already; left as it was",
        "../escape: its name leads out of the destination folder (a \"..\" component)",
        "c:/evil: its name holds a colon (a drive letter or a stream name)",
        "twice: exists already; left as it was",
        "node: its folder cannot be made: node: something that is not a folder stands in its place",
        "node/inside: its folder cannot be made: node: something that is not a folder stands in its place",
    };
    const JobRun one = Extract(archive, 1, false);
    EXPECT_EQ(one.tree, expected);
    EXPECT_EQ(one.issues, expectedIssues);
    EXPECT_EQ(one.extracted, 8u * 40 + 5 + 50);
    EXPECT_EQ(one.leftUntouched, 2u);
    ExpectOrderlyProgress(one, 1);
    for (const unsigned decoders : {2u, 4u}) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            const JobRun many = Extract(archive, decoders, false);
            EXPECT_EQ(many.tree, one.tree) << decoders;
            EXPECT_EQ(many.issues, one.issues) << decoders;
            EXPECT_EQ(many.extracted, one.extracted) << decoders;
            EXPECT_EQ(many.leftUntouched, one.leftUntouched) << decoders;
            ExpectOrderlyProgress(many, decoders);
        }
    }
}

TEST(ParallelExtract, TestJobReportsTheSameWithEveryDecoderCount)
{
    Tree expected;
    const std::vector<uint8_t>& archive = MixedArchive(expected);
    const JobRun one = Extract(archive, 1, true);
    EXPECT_EQ(one.tree, (Tree{{"exists", "the user's"}}));
    EXPECT_EQ(one.issues, (std::vector<std::string>{
                              "damaged: its packed data are damaged",
                              "../escape: its name leads out of the destination folder (a \"..\" component)",
                              "c:/evil: its name holds a colon (a drive letter or a stream name)",
                          }));
    for (const unsigned decoders : {2u, 4u}) {
        const JobRun many = Extract(archive, decoders, true);
        EXPECT_EQ(many.tree, one.tree) << decoders;
        EXPECT_EQ(many.issues, one.issues) << decoders;
        EXPECT_EQ(many.extracted, one.extracted) << decoders;
        ExpectOrderlyProgress(many, decoders);
    }
}

// A lone large entry, decoded while another decoder has nothing to do, is read ahead and written
// behind by a thread of its own: the job extracts, and reports, what one decoder does, whether the
// entry is sound, its archive ends inside its packed data, or the file system fills up under it.
TEST(ParallelExtract, LoneLargeEntryIsReadAndWrittenBesideItsDecoder)
{
    const std::vector<uint8_t> content = SampleBytes(3u << 20, 21);
    const std::vector<uint8_t> sound = ArchiveBuilder().File("large", content, 1u << 20).File("after", "after").Build();
    const std::vector<uint8_t> truncated(sound.begin(), sound.begin() + static_cast<long>(sound.size() / 2));
    struct Case {
        const char* what;
        const std::vector<uint8_t>& archive;
        int64_t room;   // for the extracted files; negative: no bound
        std::vector<std::string> issues;
    };
    const Case cases[] = {
        {"sound", sound, -1, {}},
        {"archive ends inside the packed data", truncated, -1,
         {"large: its packed data end before the file is complete", ": the archive ends inside the packed data of large"}},
        {"file system full", sound, 1u << 20,
         {"large: it could not be written: " + platform::ErrorOf(platform::ErrorCode::NoSpace).text}},
    };
    for (const Case& c : cases) {
        SetRoomForExtractedFilesForTesting(c.room);
        const JobRun one = Extract(c.archive, 1, false);
        SetRoomForExtractedFilesForTesting(c.room);
        const uint64_t before = EntryDecoder::IoThreadEntriesForTesting();
        const JobRun two = Extract(c.archive, 2, false);
        // Decoded again alone after running out of room: both times beside a free processor.
        const uint64_t expectedEntries = platform::ProcessorCount() < 2 ? 0 : c.room < 0 ? 1 : 2;
        EXPECT_EQ(EntryDecoder::IoThreadEntriesForTesting() - before, expectedEntries) << c.what;
        SetRoomForExtractedFilesForTesting(-1);
        EXPECT_EQ(one.issues, c.issues) << c.what;
        EXPECT_EQ(two.issues, one.issues) << c.what;
        EXPECT_EQ(two.tree, one.tree) << c.what;
        EXPECT_EQ(two.tree.count("large"), c.issues.empty() ? 1u : 0u) << c.what;
        if (c.issues.empty()) EXPECT_TRUE(two.tree.at("large") == Text(content)) << c.what;
    }
}

// An entry whose decoder runs out of memory beside others is decoded again alone once they have
// finished and freed theirs: under a memory limit two decoders extract (and test) what one does. What
// does not fit alone is reported as not enough memory, in the same place, and never as damaged.
TEST(ParallelExtract, UnderAMemoryLimitTwoDecodersExtractWhatOneExtracts)
{
    ArchiveBuilder builder;
    for (int i = 0; i < 6; ++i) builder.File("f" + std::to_string(i), SampleBytes(600000, 40 + i), 1u << 20);
    builder.File("small", "a few bytes");
    const std::vector<uint8_t> archive = builder.Build();
    EntryDecoder::SetMemoryLimitForTesting(0);
    ASSERT_EQ(Extract(archive, 1, true).extracted, 7u);
    const uint64_t oneDecoder = EntryDecoder::MemoryPeakForTesting();

    struct Case {
        const char* name;
        uint64_t limit;
        size_t outOfMemory;
    };
    for (const Case& c : {Case{"room for one decoder", oneDecoder + oneDecoder / 2, 0},
                          Case{"room for no decoder", oneDecoder / 2, 7}}) {
        EntryDecoder::SetMemoryLimitForTesting(c.limit);
        for (const bool testOnly : {false, true}) {
            const JobRun one = Extract(archive, 1, testOnly);
            const JobRun two = Extract(archive, 2, testOnly);
            const std::string what = std::string(c.name) + (testOnly ? ", test" : ", extract");
            EXPECT_EQ(one.issues.size(), c.outOfMemory) << what;
            for (const std::string& issue : one.issues)
                EXPECT_TRUE(issue.ends_with(": not enough memory for its dictionary")) << what << ": " << issue;
            EXPECT_EQ(two.issues, one.issues) << what;
            EXPECT_EQ(two.extracted, one.extracted) << what;
            EXPECT_EQ(two.tree, one.tree) << what;
            ExpectOrderlyProgress(two, 2);
        }
    }
    EntryDecoder::SetMemoryLimitForTesting(0);
    EXPECT_EQ(GroupOf(UnpackIssueKind::OutOfMemory), UnpackIssueGroup::PassedOver) << "not listed as damaged";
}

// The memory limit (zub --memory-limit) is the whole job's: with two decoders their dictionaries
// together stay within it, an entry that fits only alone waits for the others, and the job extracts
// what one decoder extracts.
TEST(ParallelExtract, MemoryLimitIsTheWholeJobs)
{
    ArchiveBuilder builder;
    for (int i = 0; i < 4; ++i) builder.File("f" + std::to_string(i), SampleBytes(500000, 70 + i), 1u << 20);
    const std::vector<uint8_t> archive = builder.Build();
    const uint64_t limit = 700000;   // one entry's dictionary (its size), not two
    EntryDecoder::SetMemoryLimit(limit);
    EntryDecoder::DictionariesPeakForTesting();
    const JobRun one = Extract(archive, 1, false);
    const JobRun two = Extract(archive, 2, false);
    const uint64_t peak = EntryDecoder::DictionariesPeakForTesting();
    EntryDecoder::SetMemoryLimit(EntryDecoder::kDefaultMemoryLimit);
    EXPECT_EQ(one.extracted, 4u);
    EXPECT_EQ(two.extracted, one.extracted);
    EXPECT_EQ(two.issues, one.issues);
    EXPECT_EQ(two.tree, one.tree);
    EXPECT_LE(peak, limit) << "the decoders' dictionaries together went over the limit";
}

// On a nearly full file system the files extracted are those one decoder extracts, in archive order,
// whatever the number of decoders and however they are scheduled (every decoder but the first takes
// the largest entry queued, so later, larger entries would take the room first).
TEST(ParallelExtract, OnANearlyFullFileSystemEveryDecoderCountExtractsWhatOneExtracts)
{
    ArchiveBuilder builder;
    const std::pair<const char*, size_t> entries[] = {
        {"a", 300000}, {"b", 300000}, {"c", 600000}, {"d", 100000}, {"e", 350000}, {"f", 50000}, {"g", 700000},
    };
    for (const auto& [name, size] : entries) builder.File(name, SampleBytes(size, static_cast<int>(size / 1000)), 1u << 18);
    const std::vector<uint8_t> archive = builder.Build();

    SetRoomForExtractedFilesForTesting(1000000);
    const JobRun one = Extract(archive, 1, false);
    EXPECT_EQ(one.extracted, 4u) << "a, b, d and f fit in turn; c, e and g find no room";
    ASSERT_EQ(one.issues.size(), 3u);
    const std::string noSpace = platform::ErrorOf(platform::ErrorCode::NoSpace).text;
    for (const std::string& issue : one.issues) EXPECT_NE(issue.find(noSpace), std::string::npos) << issue;
    for (const unsigned decoders : {2u, 4u, 2u, 4u}) {
        SetRoomForExtractedFilesForTesting(1000000);
        const JobRun many = Extract(archive, decoders, false);
        EXPECT_EQ(many.tree, one.tree) << decoders;
        EXPECT_EQ(many.issues, one.issues) << decoders;
        EXPECT_EQ(many.extracted, one.extracted) << decoders;
        ExpectOrderlyProgress(many, decoders);
    }
    SetRoomForExtractedFilesForTesting(-1);
}

// The first decoder keeps to the archive's order while the others take the longest entries: when the
// decoders come free at once before a queue of small entries followed by large ones (an archive that
// begins with small files), the small ones are decoded, in order, while the large ones are, so that
// their files are named from the start instead of after the large ones.
TEST(ParallelExtract, SmallEntriesAtTheFrontFinishWhileLargeOnesAreDecoded)
{
    std::mutex mutex;
    std::condition_variable changed;
    int gatesHeld = 0;
    bool gatesOpen = false;
    std::vector<int> smallDone;
    int largeStarted = 0;
    bool largeReleased = false;
    const auto holdUntil = [&](int& count, const bool& open) {
        std::unique_lock lock(mutex);
        ++count;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    };
    DecoderPool pool(2);
    // Both decoders busy while the queue fills.
    for (int i = 0; i < 2; ++i)
        pool.Submit([&](EntryDecoder&) { holdUntil(gatesHeld, gatesOpen); }, {100, 100}, {});
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return gatesHeld == 2; });
    }
    for (int i = 0; i < 4; ++i) {
        pool.Submit(
            [&, i](EntryDecoder&) {
                std::lock_guard lock(mutex);
                smallDone.push_back(i);
                changed.notify_all();
            },
            {300 << 10, 1 << 20}, {});
    }
    for (int i = 0; i < 2; ++i)
        pool.Submit([&](EntryDecoder&) { holdUntil(largeStarted, largeReleased); }, {4 << 20, 64 << 20}, {});
    bool smallFirst = false;
    {
        std::unique_lock lock(mutex);
        gatesOpen = true;
        changed.notify_all();
        // A guard against waiting for ever when the small entries wait behind the large ones.
        smallFirst = changed.wait_for(lock, std::chrono::seconds(60), [&] { return smallDone.size() == 4; });
        largeReleased = true;
        changed.notify_all();
    }
    pool.WaitIdle({});
    EXPECT_TRUE(smallFirst) << "the small entries waited for the large ones";
    EXPECT_EQ(smallDone, (std::vector<int>{0, 1, 2, 3}));
}

// Names the file system takes for one (on Windows, a pair of letters of any script the system
// upper-cases, not only Latin, Greek, Cyrillic and full-width): an entry that follows a large file
// still being decoded under the other name meets that file as one decoder would. On Windows the
// file is extracted and the folder of the other name passed over; on Linux both are made.
TEST(ParallelExtract, NamesTheFileSystemTakesForOneGiveOneDecodersResult)
{
    const std::vector<uint8_t> large = SampleBytes(size_t{4} << 20, 12);
    const RawLzmaStream stream = RawLzmaEncode(large, 1u << 22);
    const std::pair<std::string, std::string> pairs[] = {
        {"\u0531", "\u0561"},   // Armenian Ա ա
        {"\u216B", "\u217B"},   // Roman numeral twelve Ⅻ ⅻ
        {"\u24B6", "\u24D0"},   // circled Ⓐ ⓐ
        {"A", "a"},
    };
    ArchiveBuilder builder;
    for (const auto& [upper, lower] : pairs) {
        builder.RawFile(ArchiveName(upper + "_big"), large.size(), stream.packed.size(), stream.properties,
                        stream.packed);
        builder.Folder(ArchiveName(lower + "_big")).File(ArchiveName(lower + "_big/inner.txt"), "inner");
    }
    const std::vector<uint8_t> archive = builder.Build();
    const auto extract = [&archive](unsigned decoders) {
        TempFolder temp;
        const std::string path = temp.MakeFile("cases.zub", archive);
        UnpackJob job;
        job.decoders = decoders;
        RecordingObserver observer;
        const auto ran = RunJob(job, kModeOneHere, {path}, observer);
        EXPECT_TRUE(ran);
        std::filesystem::remove(path);
        // Each file's size and a hash of its bytes: a failure prints a few lines, not 16 MiB.
        Tree tree = ReadTree(temp.Path());
        for (auto& [name, content] : tree)
            if (content != "<folder>") content = std::to_string(content.size()) + " " + std::to_string(std::hash<std::string>{}(content));
        return std::pair{tree, ran ? Entries(ran->result.issues) : std::vector<std::string>{}};
    };
    const std::string largeSummary =
        std::to_string(large.size()) + " " + std::to_string(std::hash<std::string>{}(Text(large)));
    const auto [oneTree, oneIssues] = extract(1);
    for (const auto& [upper, lower] : pairs) {
        const auto file = oneTree.find(upper + "_big");
        ASSERT_NE(file, oneTree.end()) << upper;
        EXPECT_EQ(file->second, largeSummary) << upper;
        EXPECT_EQ(oneTree.count(lower + "_big/inner.txt"), kWindowsNameRules ? 0u : 1u) << lower;
    }
    for (int repeat = 0; repeat < 2; ++repeat) {
        const auto [twoTree, twoIssues] = extract(2);
        EXPECT_EQ(twoTree, oneTree);
        EXPECT_EQ(twoIssues, oneIssues);
    }
}

// Linux only: Windows sets no open-file limit to run short of.
#ifndef _WIN32
// Under a low open-file limit, two decoders wait for descriptors instead of failing entries: each entry
// waiting to be decoded or named holds its folder and its file open.
TEST(ParallelExtract, UnderALowOpenFileLimitTwoDecodersExtractEverything)
{
    ArchiveBuilder builder;
    constexpr int kFolders = 300;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = "d" + std::to_string(i);
        builder.Folder(folder).File(folder + "\\f", "file " + std::to_string(i));
    }
    const std::vector<uint8_t> archive = builder.Build();
    const pid_t child = ::fork();
    if (child == 0) {
        const auto open = static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                            std::filesystem::directory_iterator()));
        const rlimit limit{open + 48, open + 48};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const JobRun two = Extract(archive, 2, false);
        ::_exit(two.extracted == kFolders && two.issues.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "entries failed for want of descriptors";
}
#endif

} // namespace
} // namespace zubri::testing
