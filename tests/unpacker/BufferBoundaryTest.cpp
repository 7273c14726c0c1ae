// Records and packed data that straddle the boundary of the reader's 64 KiB buffer: every kind of
// entry, starting at every offset around the boundary, reads back exactly as it was written.
#include "tests/support/TempFolder.h"
#include "tests/unpacker/UnpackTestSupport.h"
#include "unpacker/ArchiveListing.h"
#include "unpacker/EntryDecoder.h"
#include "unpacker/UnpackEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#ifndef _WIN32
#include "platform/posix/Native.h"   // a socket as the archive source

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace zubri::testing {
namespace {

constexpr size_t kBufferBoundary = 64 * 1024;

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

struct EntryKind {
    const char* what;
    std::function<void(ArchiveBuilder&)> add;   // adds the entry named "probe"
    Tree expected;                              // what it extracts to
};

std::vector<EntryKind> EntryKinds()
{
    const std::vector<uint8_t> small = ArchiveBuilder::Bytes("hello, boundary");
    const std::vector<uint8_t> random = RandomBytes(3000, 7);
    return {
        {"folder", [](ArchiveBuilder& b) { b.Folder("probe"); }, {{"probe", "<folder>"}}},
        {"empty file", [](ArchiveBuilder& b) { b.File("probe", std::vector<uint8_t>{}); }, {{"probe", ""}}},
        {"small file", [=](ArchiveBuilder& b) { b.File("probe", small); }, {{"probe", Text(small)}}},
        {"file with end marker", [=](ArchiveBuilder& b) { b.File("probe", small, 1u << 16, true); },
         {{"probe", Text(small)}}},
        {"empty file with end marker",
         [](ArchiveBuilder& b) { b.File("probe", std::vector<uint8_t>{}, 1u << 16, true); }, {{"probe", ""}}},
        {"incompressible file", [=](ArchiveBuilder& b) { b.File("probe", random); }, {{"probe", Text(random)}}},
    };
}

// An archive whose entry "probe" starts at `start`: a large filler file, then a folder whose name
// length moves the probe to the offset, the probe, a last file and the end marker.
std::vector<uint8_t> ArchiveWithProbeAt(size_t start, const std::vector<uint8_t>& filler,
                                        const RawLzmaStream& packedFiller, const EntryKind& kind)
{
    auto build = [&](size_t padding) {
        ArchiveBuilder builder;
        builder.RawFile("filler", filler.size(), packedFiller.packed.size(), packedFiller.properties, packedFiller.packed)
            .Folder(std::string(padding, 'p'));
        kind.add(builder);
        builder.File("last", "after the probe");
        return builder;
    };
    const size_t probeAt = build(1).RecordOffsets()[2];
    EXPECT_GE(start, probeAt);
    EXPECT_LE(start - probeAt + 1, 259u) << "the filler does not bring the probe near the boundary";
    const ArchiveBuilder builder = build(start - probeAt + 1);
    EXPECT_EQ(builder.RecordOffsets()[2], start);
    return builder.Build();
}

TEST(BufferBoundary, EveryEntryKindReadsBackAtEveryOffsetAroundTheBoundary)
{
    // Incompressible filler whose record ends some 100 bytes before the boundary.
    const std::vector<uint8_t> filler = RandomBytes(kBufferBoundary - 1200, 11);
    const RawLzmaStream packedFiller = RawLzmaEncode(filler, 1u << 16);
    TempFolder temp;
    for (const EntryKind& kind : EntryKinds()) {
        for (size_t start = kBufferBoundary - 56; start <= kBufferBoundary + 1; ++start) {
            SCOPED_TRACE(std::string(kind.what) + " at offset " + std::to_string(start));
            const std::string folder = temp.MakeFolder(std::string(kind.what) + std::to_string(start));
            const std::string archive = temp.MakeFile(folder.substr(temp.Path().size() + 1) + "/a.zub",
                                                      ArchiveWithProbeAt(start, filler, packedFiller, kind));
            UnpackJob job;
            RecordingObserver observer;
            const auto run = RunJob(job, kModeOneHere, {archive}, observer);
            ASSERT_TRUE(run);
            EXPECT_TRUE(run->result.AllExtracted()) << ::testing::PrintToString(Entries(run->result.issues));
            RemoveTree(archive);
            Tree tree = ReadTree(folder);
            EXPECT_EQ(tree.count("filler"), 1u);
            EXPECT_EQ(tree["last"], "after the probe");
            for (const auto& [name, content] : kind.expected) EXPECT_EQ(tree[name], content) << name;
            RemoveTree(folder);   // a path longer than std::filesystem lists on Windows
        }
    }
}


// Linux only: a socket that times out is the source whose reads fail. How the reader reports a failed
// read is the same code on Windows.
#ifndef _WIN32
// A read that fails inside the header is told as that failure, with the system's error, both when the
// archive is listed and when it is extracted; a header that merely ends early is told as before.
TEST(BufferBoundary, ReadErrorInsideTheHeaderIsToldAsSuch)
{
    const std::vector<uint8_t> archive = ArchiveBuilder().File("f", "content").Build();
    struct Case {
        size_t cut;          // bytes the source gives
        bool readFails;      // then a read times out (true) or the source ends (false)
        UnpackIssueKind expected;
    };
    const Case cases[] = {
        {3, true, UnpackIssueKind::HeaderNotRead},   {10, true, UnpackIssueKind::HeaderNotRead},
        {20, true, UnpackIssueKind::HeaderNotRead},  {3, false, UnpackIssueKind::NotAnArchive},
        {10, false, UnpackIssueKind::HeaderEndsEarly},
    };
    for (const Case& c : cases) {
        for (const bool listing : {true, false}) {
            int ends[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            const timeval timeout{0, 20000};
            ASSERT_EQ(::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
            ASSERT_EQ(::write(ends[1], archive.data(), c.cut), static_cast<ssize_t>(c.cut));
            if (!c.readFails) ::close(ends[1]);
            platform::File source = platform::NativeAccess::AdoptFile(ends[0]);
            ArchiveInput input(source);
            UnpackIssue problem;
            if (listing) {
                problem = ListArchiveFrom(input, {}).problem;
            } else {
                UnpackJob job;
                job.testOnly = true;
                const platform::CancelRequest cancel;
                UnpackRun run(job, cancel);
                ExtractArchiveFrom(run, input, "cut.zub", {});
                ASSERT_EQ(run.result.issues.size(), 1u);
                problem = run.result.issues.front();
            }
            const std::string where = "cut " + std::to_string(c.cut) + (listing ? " listed" : " extracted");
            EXPECT_EQ(problem.kind, c.expected) << where;
            EXPECT_EQ(problem.detail, c.readFails ? std::strerror(EAGAIN) : "") << where;
            if (c.readFails) ::close(ends[1]);
        }
    }
}

TEST(BufferBoundary, ReadErrorInsidePackedDataIsKeptForTheReport)
{
    // A source that fails after the first half of an entry's packed data (a read that times out).
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const timeval timeout{0, 20000};
    ASSERT_EQ(::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    const std::vector<uint8_t> content = RandomBytes(20000, 5);
    const std::vector<uint8_t> archive = ArchiveBuilder().File("f", content).Build();
    const size_t cut = archive.size() / 2;
    ASSERT_EQ(::write(ends[1], archive.data(), cut), static_cast<ssize_t>(cut));

    platform::File source = platform::NativeAccess::AdoptFile(ends[0]);
    ArchiveInput input(source);
    uint8_t header[archive::kHeaderSize];
    ASSERT_TRUE(input.ReadExact(header, sizeof header));
    EntryRecord record;
    ASSERT_EQ(ReadEntryRecord(input, record), RecordStatus::Entry);
    EntryDecoder decoder;
    ASSERT_EQ(decoder.SetProperties(record.fields.properties.data(), 5, record.fields.unpackedSize), DecodeProblem::None);
    EXPECT_EQ(decoder.Decode(input, nullptr, record.fields.packedSize, record.fields.unpackedSize, nullptr),
              DecodeProblem::DataTooShort);
    EXPECT_EQ(input.Error(), std::strerror(EAGAIN)) << "the read error is what the entry is reported with";
    ::close(ends[1]);
}
#endif

} // namespace
} // namespace zubri::testing
