// Several encoders at once: the archive is the one a single encoder writes, whatever the timing.
#include "PackTestSupport.h"
#include "packer/PackPipeline.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    temp.MakeFile("d/large.bin", SampleBytes(3 << 20, 200));
    temp.MakeFile("d/z/last.txt", "the last one");
    // Little room in memory: packed data of files behind the head goes to temporary files.
    PackPipeline::SetHeldMemoryLimit(256 << 10);

    std::vector<uint8_t> reference;
    for (unsigned encoders : {1u, 2u, 4u}) {
        RecordingObserver observer;
        const std::string archive = temp / ("j" + std::to_string(encoders) + ".zub");
        PackJob job = SingleArchiveJob({temp / "d"}, archive, &observer);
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
    EXPECT_EQ(platform::ListFolder(temp.Path()).names.size(), 4u) << "no temporary file is left behind";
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

} // namespace
} // namespace zubri::testing
