// Several encoders at once: the archive is the one a single encoder writes, whatever the timing.
#include "PackTestSupport.h"
#include "packer/EntryCompressor.h"
#include "packer/PackPipeline.h"
#include "platform/Platform.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace zubri::testing {
namespace {

class PackParallel : public ::testing::Test {
protected:
    void TearDown() override { PackPipeline::SetHeldMemoryLimit(PackPipeline::kDefaultHeldMemoryLimit); }
};

TEST_F(PackParallel, ArchiveIsByteIdenticalForAnyNumberOfEncoders)
{
    TempFolder temp;
    for (int i = 0; i < 150; ++i) temp.MakeFile("d/small/" + std::to_string(i) + ".txt", SampleBytes(i * 37, i));
    for (int i = 0; i < 3; ++i) temp.MakeFile("d/medium/" + std::to_string(i) + ".bin", SampleBytes(300000, 100 + i));
    temp.MakeFile("d/z/last.txt", "the last one");
    // Large enough, and after enough of the others, to be encoded out of turn with two and four encoders.
    temp.MakeFile("large.bin", SampleBytes(9 << 19, 200));
    // Little room in memory: packed data of files behind the head goes to temporary files.
    PackPipeline::SetHeldMemoryLimit(256 << 10);

    std::vector<uint8_t> reference;
    for (unsigned encoders : {1u, 2u, 4u}) {
        RecordingObserver observer;
        const std::string archive = temp / ("j" + std::to_string(encoders) + ".zub");
        PackJob job = SingleArchiveJob({temp / "d", temp / "large.bin"}, archive, &observer);
        job.encoders = encoders;
        const PackResult result = RunPackJob(job);
        EXPECT_TRUE(result.WroteEverything()) << encoders;
        EXPECT_TRUE(std::is_sorted(observer.bytesDone.begin(), observer.bytesDone.end())) << encoders;
        EXPECT_EQ(observer.reports.back(), 100) << encoders;
        const auto bytes = ReadWholeFile(archive);
        if (reference.empty()) {
            reference = bytes;
            const auto inspected = InspectArchive(bytes);
            ASSERT_TRUE(inspected);
            DecodeAll(*inspected);
        } else {
            EXPECT_TRUE(bytes == reference) << encoders << " encoders wrote another archive";
        }
    }
    EXPECT_EQ(platform::ListFolder(temp.Path()).names.size(), 5u) << "no temporary file is left behind";
}

// Packed data held back beyond the memory limit that find no room (a full disk) do not fail the
// archive: the file is encoded again in its turn, straight into the archive, and the archive is the
// one a single encoder writes. Also for a large file started early.
TEST_F(PackParallel, NoRoomForHeldBackDataStillWritesTheSameArchive)
{
    TempFolder temp;
    for (int i = 0; i < 6; ++i) temp.MakeFile("d/" + std::to_string(i) + ".bin", SampleBytes(200000, 500 + i));
    temp.MakeFile("large.bin", SampleBytes(9 << 19, 600));
    PackPipeline::SetHeldMemoryLimit(64 << 10);
    PackPipeline::SetSpillFailsForTesting(true);
    std::vector<uint8_t> archives[2];
    for (const unsigned encoders : {1u, 2u}) {
        const std::string archive = temp / ("j" + std::to_string(encoders) + ".zub");
        PackJob job = SingleArchiveJob({temp / "d", temp / "large.bin"}, archive, nullptr);
        job.encoders = encoders;
        const PackResult result = RunPackJob(job);
        EXPECT_TRUE(result.WroteEverything()) << encoders << " encoders";
        archives[encoders - 1] = ReadWholeFile(archive);
    }
    PackPipeline::SetSpillFailsForTesting(false);
    EXPECT_FALSE(archives[0].empty());
    EXPECT_TRUE(archives[0] == archives[1]) << "two encoders wrote another archive";
    EXPECT_EQ(PackPipeline::HeldMemoryInUse(), 0);
}

// Encoders that run out of memory beside others are retried alone, once the others have finished and
// given their memory back: under a memory limit two encoders pack the same files, and write the same
// archive, as one. What does not fit alone is left out with "not enough memory" either way.
TEST_F(PackParallel, UnderAMemoryLimitTwoEncodersPackWhatOnePacks)
{
    TempFolder temp;
    for (int i = 0; i < 3; ++i) temp.MakeFile("d/" + std::to_string(i) + ".bin", SampleBytes(3 << 19, 300 + i));
    const auto pack = [&](unsigned encoders, const std::string& name) {
        PackJob job = SingleArchiveJob({temp / "d"}, temp / name, nullptr);
        job.encoders = encoders;
        return RunPackJob(job);
    };
    SetEncoderMemoryLimitForTesting(0);
    ASSERT_TRUE(pack(1, "measure.zub").WroteEverything());
    const uint64_t oneEncoder = EncoderMemoryPeakForTesting();

    struct Case {
        const char* name;
        uint64_t limit;
        size_t leftOut;
    };
    for (const Case& c : {Case{"room for one encoder", oneEncoder + oneEncoder / 2, 0},
                          Case{"room for none", oneEncoder / 2, 3}}) {
        SetEncoderMemoryLimitForTesting(c.limit);
        std::vector<uint8_t> archives[2];
        for (const unsigned encoders : {1u, 2u}) {
            const std::string name = "j" + std::to_string(encoders) + ".zub";
            const PackResult result = pack(encoders, name);
            EXPECT_EQ(result.leftOut.size(), c.leftOut) << c.name << ", " << encoders << " encoders";
            for (const PackIssue& issue : result.leftOut)
                EXPECT_EQ(issue.kind, PackIssueKind::OutOfMemory) << c.name << ", " << encoders << ": " << issue.path;
            archives[encoders - 1] = ReadWholeFile(temp / name);
            // Not platform::DeleteFile: on Windows the SDK's header brings <windows.h>, whose macro renames it.
            std::filesystem::remove(temp / name);
        }
        EXPECT_TRUE(archives[0] == archives[1]) << c.name << ": two encoders wrote another archive";
    }
    SetEncoderMemoryLimitForTesting(0);
}

// A lone large file is not started early: with nothing to pack before it, its packed data would only be
// held back and copied. It is encoded straight into the archive, as with one encoder.
TEST_F(PackParallel, LoneLargeFileIsWrittenStraightIntoTheArchive)
{
    TempFolder temp;
    temp.MakeFile("large.bin", SampleBytes(6 << 20, 7));
    struct HeldMemoryObserver : RecordingObserver {
        void OnProgress(int32_t percent) override
        {
            RecordingObserver::OnProgress(percent);
            mostHeld = std::max(mostHeld, PackPipeline::HeldMemoryInUse());
        }
        int64_t mostHeld = 0;
    } observer;
    PackJob job = SingleArchiveJob({temp / "large.bin"}, temp / "large.zub", &observer);
    job.encoders = 2;
    EXPECT_TRUE(RunPackJob(job).WroteEverything());
    EXPECT_GT(observer.reports.size(), 2u) << "progress was reported while it was packed";
    EXPECT_EQ(observer.mostHeld, 0) << "packed data was held back";
}

TEST_F(PackParallel, FilesThatChangeBehindTheHeadStillDecodeToTheirRecordedSize)
{
    TempFolder temp;
    for (int i = 0; i < 20; ++i) temp.MakeFile("d/" + std::to_string(i) + ".txt", SampleBytes(5000, i));
    RecordingObserver observer;
    std::vector<std::string> shrunk;
    observer.onFileStarted = [&](const std::string& path) {
        if (path.ends_with("7.txt")) {
            std::filesystem::resize_file(path, 10);
            shrunk.push_back(path);
        }
    };
    PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", &observer);
    job.encoders = 3;
    RunPackJob(job);
    const auto archive = InspectArchiveFile(temp / "d.zub");
    ASSERT_TRUE(archive);
    const auto contents = DecodeAll(*archive);
    for (size_t i = 0; i < archive->records.size(); ++i) {
        if (archive->records[i].name.ends_with("7.txt")) {
            EXPECT_EQ(contents[i].size(), 10u);
        }
    }
    EXPECT_EQ(shrunk.size(), 2u);   // 7.txt and 17.txt
}

// Writes records for `added` (in order) through a pipeline of `encoders`, after starting `early` out of
// turn and then calling `meanwhile`; returns the bytes written.
std::vector<uint8_t> PackThroughPipeline(const std::string& archive, unsigned encoders, const std::string& early,
                                         const std::function<void()>& meanwhile, const std::vector<std::string>& added)
{
    const platform::CancelRequest never;
    PackRun run(SingleArchiveJob(added, archive, nullptr), never);
    ArchiveOutputStream stream;
    EXPECT_TRUE(stream.Create(archive));
    {
        PackPipeline pipeline(run, stream, encoders, platform::FolderOf(archive));
        if (!early.empty()) pipeline.StartEarly(early);
        if (meanwhile) meanwhile();
        for (const std::string& path : added) {
            auto opened = platform::OpenForReading(path);
            EXPECT_TRUE(opened.file.IsOpen()) << path;
            pipeline.AddFile(path, platform::NameOf(path), std::move(opened.file));
        }
        EXPECT_TRUE(pipeline.Finish());
    }
    EXPECT_TRUE(stream.Finish());
    return ReadWholeFile(archive);
}

// Linux only: it follows the early file's encoding by the descriptors open in /proc/self/fd. What it
// checks is the pipeline's own logic, the same on Windows.
#ifndef _WIN32
size_t OpenDescriptorCount()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// Once the early encoding has read the file (its input closed: only the archive stays open beside the
// descriptors open before), overwrites its start with other bytes and puts its modification time back.
void RewriteInPlaceOnceEncoded(const std::string& path, size_t descriptorsWhenEncoded)
{
    for (int i = 0; i < 20000 && OpenDescriptorCount() > descriptorsWhenEncoded; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto written = std::filesystem::last_write_time(path);
    std::ofstream(path, std::ios::in | std::ios::out | std::ios::binary) << std::string(4096, 'r');
    std::filesystem::last_write_time(path, written);
}

// A file started early is used only if the walk adds that same file; otherwise its encoding is stopped and
// thrown away (memory, temporary file, descriptor), and the archive is the one written without it.
TEST_F(PackParallel, EarlyFileIsUsedOnlyWhenTheWalkAddsThatSameFile)
{
    enum class Walk { AddsIt, NeverAddsIt, AddsAReplacement, AddsItWrittenTo, AddsItRewrittenInPlace };
    const struct {
        const char* name;
        Walk walk;
    } cases[] = {
        {"added as it was", Walk::AddsIt},
        {"never added", Walk::NeverAddsIt},
        {"replaced by another file", Walk::AddsAReplacement},
        {"written to", Walk::AddsItWrittenTo},
        {"rewritten in place, size and modification time kept", Walk::AddsItRewrittenInPlace},
    };
    size_t descriptorsBefore = 0;
    for (const auto& c : cases) {
        TempFolder temp;
        const std::string big = temp.MakeFile("in/big.bin", SampleBytes(1 << 20, 5));
        const std::string small = temp.MakeFile("in/small.txt", SampleBytes(5000, 6));
        const std::function<void()> change = [&] {
            if (c.walk == Walk::AddsAReplacement) {
                temp.MakeFile("in/big.new", SampleBytes(1 << 20, 7));
                std::filesystem::rename(temp / "in/big.new", big);
            }
            if (c.walk == Walk::AddsItWrittenTo) std::ofstream(big, std::ios::app) << "more";
            if (c.walk == Walk::AddsItRewrittenInPlace) RewriteInPlaceOnceEncoded(big, descriptorsBefore + 1);
        };
        const std::vector<std::string> added =
            c.walk == Walk::NeverAddsIt ? std::vector<std::string>{small} : std::vector<std::string>{small, big};
        // The early file's packed data goes to a temporary file; once rewritten, it stays in memory, so
        // that its input is the only descriptor that closes when its encoding ends.
        PackPipeline::SetHeldMemoryLimit(c.walk == Walk::AddsItRewrittenInPlace ? 8 << 20 : 64 << 10);
        const size_t descriptors = OpenDescriptorCount();
        descriptorsBefore = descriptors;

        const auto bytes = PackThroughPipeline(temp / "early.zub", 2, big, change, added);
        EXPECT_EQ(PackPipeline::HeldMemoryInUse(), 0) << c.name;
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.name << ": a file or temporary file is still open";
        EXPECT_TRUE(bytes == PackThroughPipeline(temp / "reference.zub", 1, {}, {}, added)) << c.name << ": another archive";
        EXPECT_EQ(platform::ListFolder(temp.Path()).names.size(), 3u) << c.name << ": in, early.zub, reference.zub";
    }
}
#endif

} // namespace
} // namespace zubri::testing
