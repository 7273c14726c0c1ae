// Long runs, left out of the default run: set ZUBRI_LONG_TESTS=1 to run them (README, "Tests").
// A file larger than 4 GiB is packed with two encoders (the match finder's positions pass 2^32 and
// are normalised) and its record decodes to exactly its bytes.
#include "packer/PackEngine.h"
#include "platform/Platform.h"
#include "tests/support/PackJobs.h"
#include "tests/support/TempFolder.h"
#include "unpacker/DecoderPool.h"
#include "unpacker/EntryDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace zubri::testing {
namespace {

bool LongTestsWanted()
{
    const char* wanted = std::getenv("ZUBRI_LONG_TESTS");
    return wanted != nullptr && std::string(wanted) == "1";
}

// Compares what is decoded with a file of zeros that holds `marks` at their offsets.
class ExpectedBytes final : public IDecodeOutput {
public:
    explicit ExpectedBytes(std::map<uint64_t, char> marks) : marks_(std::move(marks)) {}
    bool Write(const uint8_t* data, size_t size) override
    {
        for (size_t i = 0; i < size; ++i, ++at_) {
            const auto mark = marks_.find(at_);
            const uint8_t expected = mark == marks_.end() ? 0 : static_cast<uint8_t>(mark->second);
            if (data[i] != expected && firstDifference_ == UINT64_MAX) firstDifference_ = at_;
        }
        return true;
    }
    uint64_t Written() const { return at_; }
    uint64_t FirstDifference() const { return firstDifference_; }

private:
    std::map<uint64_t, char> marks_;
    uint64_t at_ = 0;
    uint64_t firstDifference_ = UINT64_MAX;
};

TEST(LongRun, SparseFileOverFourGiBPacksWithTwoEncodersAndDecodesWhole)
{
    if (!LongTestsWanted()) GTEST_SKIP() << "set ZUBRI_LONG_TESTS=1 to run";
    constexpr uint64_t kSize = 4300000000;
    const std::map<uint64_t, char> marks = {
        {0, 'a'}, {(uint64_t{1} << 32) - 1, 'b'}, {uint64_t{1} << 32, 'c'}, {kSize - 1, 'z'}};
    TempFolder temp;
    const std::string input = temp.MakeFile("big.bin");
    std::filesystem::resize_file(input, kSize);
    {
        std::fstream file(input, std::ios::in | std::ios::out | std::ios::binary);
        for (const auto& [offset, byte] : marks) file.seekp(static_cast<std::streamoff>(offset)).put(byte);
    }
    PackJob job = SingleArchiveJob({input}, temp / "big.zub", nullptr);
    job.encoders = 2;
    const PackResult result = RunPackJob(job);
    ASSERT_TRUE(result.WroteEverything());

    // One record: header, name length, "big.bin", kind, then the file fields.
    auto opened = platform::OpenForReading(temp / "big.zub");
    ASSERT_TRUE(opened.file.IsOpen());
    constexpr uint64_t kFields = archive::kHeaderSize + 2 + 7 + 1;
    uint8_t header[kFields + archive::kFileFieldsSize];
    ASSERT_EQ(opened.file.ReadAt(header, sizeof header, 0), static_cast<int64_t>(sizeof header));
    EXPECT_EQ(archive::LoadLE<uint64_t>(header + archive::kHeaderIdsSize), kSize) << "archive total";
    const archive::FileRecordFields fields = archive::DecodeFileRecordFields(header + kFields);
    ASSERT_EQ(fields.unpackedSize, kSize);

    EntryDecoder decoder;
    ASSERT_EQ(decoder.SetProperties(fields.properties.data(), archive::kPropertiesSize, kSize), DecodeProblem::None);
    PositionalReader packed(opened.file, sizeof header, fields.packedSize);
    ExpectedBytes output(marks);
    EXPECT_EQ(decoder.Decode(packed, &output, fields.packedSize, kSize, nullptr), DecodeProblem::None);
    EXPECT_EQ(output.Written(), kSize);
    EXPECT_EQ(output.FirstDifference(), UINT64_MAX);
}

} // namespace
} // namespace zubri::testing
