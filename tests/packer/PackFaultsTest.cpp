// What the writer does when files, disks and links misbehave: nothing is lost, everything is reported.
#include "PackTestSupport.h"
#include "packer/EntryCompressor.h"
#include "platform/InterruptCleanup.h"
#include "platform/SafeFolder.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#ifndef _WIN32
#include "tests/support/ParkedChild.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zubri::testing {
namespace {

namespace fs = std::filesystem;

// Linux only: resource limits of a forked child stand in for a full disk and short memory.
#ifndef _WIN32
// Runs the job in a child process under a resource limit; the child exits 0 when the job reported
// what `check` expects of its result.
int RunJobUnderLimit(PackJob job, int resource, rlim_t limit, const std::function<bool(const PackResult&)>& check)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        ::setrlimit(resource, &rl);
        RecordingObserver observer;
        job.observer = &observer;
        ::_exit(check(RunPackJob(job)) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The address space the process holds, in bytes.
rlim_t AddressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}
#endif

std::vector<std::string> FolderNames(const std::string& folder)
{
    auto names = platform::ListFolder(folder).names;
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PackFaults, ArchiveThatCannotBeCreatedIsAFailure)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("a.txt", "abc");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({file}, temp / "no/such/folder/a.zub", &observer);
    const PackResult result = RunPackJob(job);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_TRUE(result.archivesWritten.empty());
    EXPECT_EQ(observer.finished, 1);
}

// Linux only (a file-size limit as the full disk); on Windows the kept archive is shown by a pack killed
// half-way over it (tests/win32/round_trip_test.sh).
#ifndef _WIN32
TEST(PackFaults, FullDiskStopsTheJobAndLeavesNoPartialArchive)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("big.bin", SampleBytes(2 << 20, 5));
    PackJob job = SingleArchiveJob({file}, temp / "big.zub", nullptr);
    const int status = RunJobUnderLimit(job, RLIMIT_FSIZE, 64 << 10, [](const PackResult& done) {
        return done.failures.size() == 1 && done.archivesWritten.empty();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FolderNames(temp.Path()), std::vector<std::string>{"big.bin"});
}

TEST(PackFaults, FailedReplacementKeepsTheOldArchive)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("big.bin", SampleBytes(2 << 20, 5));
    const std::string old = temp.MakeFile("big.zub", "the archive of yesterday");
    PackJob job = SingleArchiveJob({file}, old, nullptr);
    const int status = RunJobUnderLimit(job, RLIMIT_FSIZE, 64 << 10, [](const PackResult& done) {
        return done.failures.size() == 1;
    });
    EXPECT_EQ(status, 0);
    const auto kept = ReadWholeFile(old);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the archive of yesterday");
    EXPECT_EQ(FolderNames(temp.Path()), (std::vector<std::string>{"big.bin", "big.zub"}));
}
#endif

TEST(PackFaults, DeclinedReplacementWritesNothing)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("a.txt", "abc");
    const std::string old = temp.MakeFile("a.zub", "keep me");
    RecordingObserver observer;
    observer.replaceAnswer = false;
    PackJob job = SingleArchiveJob({file}, old, &observer);
    const PackResult result = RunPackJob(job);
    EXPECT_EQ(observer.questions, std::vector<std::string>{"文件已存在是否覆盖|文件存在提示"});
    EXPECT_TRUE(result.overwriteDeclined);
    EXPECT_EQ(observer.finished, 1);
    const auto kept = ReadWholeFile(old);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
}

// Linux only: FIFOs and sockets in folders, and resource limits of memory and of open files, are
// POSIX's (Windows sets no open-file limit).
#ifndef _WIN32
TEST(PackFaults, FilesThatAreNotRegularAreLeftOutWithoutARecord)
{
    TempFolder temp;
    temp.MakeFile("d/before.txt", "1");
    ASSERT_EQ(::mkfifo((temp / "d/pipe").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = temp / "d/sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", &observer);
    const PackResult result = RunPackJob(job);   // would block for ever if the FIFO were opened for reading
    ::close(sock);
    auto leftOut = LeftOutPaths(result);
    std::sort(leftOut.begin(), leftOut.end());
    EXPECT_EQ(leftOut, (std::vector<std::string>{temp / "d/pipe", socketPath}));
    EXPECT_EQ(RecordNames(temp / "d.zub"), (std::vector<std::string>{"d", "d\\before.txt"}));
}

TEST(PackFaults, FileThatCannotBeEncodedIsDroppedAndTheArchiveStaysSound)
{
    TempFolder temp;
    temp.MakeFile("d/a.txt", SampleBytes(2000, 1));
    fs::resize_file(temp.MakeFile("d/huge.bin"), 20u << 20);   // needs a 16 MiB dictionary: ~200 MiB
    temp.MakeFile("d/z.txt", SampleBytes(3000, 2));
    PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", nullptr);

    // Leave room for the small files' encoders but not for the big one's.
    const rlim_t limit = AddressSpaceInUse() + (96u << 20);
    const int status = RunJobUnderLimit(job, RLIMIT_AS, limit, [&](const PackResult& done) {
        return LeftOutPaths(done) == std::vector<std::string>{temp / "d/huge.bin"} &&
               done.archivesWritten.size() == 1;
    });
    ASSERT_EQ(status, 0);
    const auto archive = InspectArchiveFile(temp / "d.zub");
    ASSERT_TRUE(archive);
    auto names = RecordNames(temp / "d.zub");
    EXPECT_EQ(std::count(names.begin(), names.end(), "d\\huge.bin"), 0);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(archive->header.total, StoredUnpackedTotal(*archive)) << "counts the file left out";
    DecodeAll(*archive);
}

// Under an address-space limit with room for one encoder but not for two, two encoders pack what one
// packs, into the same archive: the encoder that ran out of memory beside the other is retried alone
// and finds the room a single encoder finds, none of it kept by the other's thread (its heap, its
// stack). The second large file is started early, so its thread allocates first.
TEST(PackFaults, UnderAnAddressSpaceLimitForOneEncoderTwoPackWhatOnePacks)
{
    TempFolder temp;
    // Random bytes, quick to encode; an 8 MiB dictionary each.
    std::mt19937 random(71);
    std::vector<uint8_t> noise((6 << 20) + 1);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    temp.MakeFile("d/a.bin", noise);
    std::reverse(noise.begin(), noise.end());
    temp.MakeFile("d/b.bin", noise);
    temp.MakeFile("d/c.txt", SampleBytes(5000, 73));
    PackJob one = SingleArchiveJob({temp / "d"}, temp / "j1.zub", nullptr);
    one.encoders = 1;
    SetEncoderMemoryLimitForTesting(0);
    ASSERT_TRUE(RunPackJob(one).WroteEverything());
    const rlim_t oneEncoder = EncoderMemoryPeakForTesting();
    // Less spare room than a heap of a thread's own reserves (64 MiB), more than one encoder's
    // buffers beside the other's held-back packed data.
    const rlim_t limit = AddressSpaceInUse() + oneEncoder + (48u << 20);
    PackJob two = SingleArchiveJob({temp / "d"}, temp / "j2.zub", nullptr);
    two.encoders = 2;
    const int status = RunJobUnderLimit(two, RLIMIT_AS, limit, [](const PackResult& done) {
        return done.leftOut.empty() && done.archivesWritten.size() == 1;
    });
    EXPECT_EQ(status, 0) << "two encoders left files out";
    EXPECT_EQ(ReadWholeFile(temp / "j2.zub"), ReadWholeFile(temp / "j1.zub"));
}

// Under a low open-file limit the encoders wait for descriptors instead of leaving files out: with two
// encoders, the archive is the one a single encoder writes under the same limit.
TEST(PackFaults, LowOpenFileLimitLeavesNothingOutWithTwoEncoders)
{
    TempFolder temp;
    for (int i = 0; i < 40; ++i) temp.MakeFile("d/" + std::to_string(i) + ".txt", SampleBytes(3000 + i * 100, i));
    temp.MakeFile("d/large1.bin", SampleBytes(6 << 20, 98));   // one of them started early by a second encoder
    temp.MakeFile("d/large2.bin", SampleBytes(6 << 20, 99));
    const auto open = static_cast<rlim_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    for (const unsigned encoders : {1u, 2u}) {
        PackJob job = SingleArchiveJob({temp / "d"}, temp / ("j" + std::to_string(encoders) + ".zub"), nullptr);
        job.encoders = encoders;
        const int status = RunJobUnderLimit(job, RLIMIT_NOFILE, open + 10, [](const PackResult& done) {
            return done.leftOut.empty() && done.archivesWritten.size() == 1;
        });
        EXPECT_EQ(status, 0) << encoders << " encoders left files out";
    }
    EXPECT_EQ(ReadWholeFile(temp / "j2.zub"), ReadWholeFile(temp / "j1.zub"));
}
#endif

TEST(PackFaults, FileThatChangesWhilePackedIsStoredDecodableWithAWarning)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        size_t expectedSize;
        bool sameBytes;   // the stored bytes are the original's first expectedSize bytes
    };
    const Case cases[] = {
        {"shrinks", [](const std::string& path) { fs::resize_file(path, 700); }, 700, true},
        {"grows", [](const std::string& path) { std::ofstream(path, std::ios::app) << std::string(5000, 'g'); }, 4000,
         true},
        {"is rewritten", [](const std::string& path) {
             std::ofstream(path, std::ios::in | std::ios::out | std::ios::binary) << std::string(4000, 'r');
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
         }, 4000, false},
    };
    for (const unsigned encoders : {1u, 3u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", encoders " + std::to_string(encoders));
            TempFolder temp;
            const auto original = SampleBytes(4000, 9);
            temp.MakeFile("d/changing.bin", original);
            temp.MakeFile("d/next.txt", "after");
            temp.MakeFile("d/z.txt", "last");
            RecordingObserver observer;
            observer.onFileStarted = [&](const std::string& path) {
                if (path.ends_with("changing.bin")) c.change(path);
            };
            PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", &observer);
            job.encoders = encoders;
            const PackResult result = RunPackJob(job);
            ASSERT_EQ(result.warnings.size(), 1u);
            EXPECT_EQ(result.warnings[0].path, temp / "d/changing.bin");
            EXPECT_EQ(result.warnings[0].kind, PackIssueKind::ChangedWhilePacked);
            EXPECT_TRUE(result.leftOut.empty());
            EXPECT_FALSE(result.WroteEverything());
            const auto archive = InspectArchiveFile(temp / "d.zub");
            ASSERT_TRUE(archive);
            EXPECT_EQ(archive->header.total, StoredUnpackedTotal(*archive));
            const auto contents = DecodeAll(*archive);
            for (size_t i = 0; i < archive->records.size(); ++i) {
                if (archive->records[i].name == "d\\changing.bin") {
                    EXPECT_EQ(archive->records[i].fields.unpackedSize, c.expectedSize);
                    if (c.sameBytes) {
                        EXPECT_EQ(contents[i], std::vector<uint8_t>(original.begin(), original.begin() + c.expectedSize));
                    }
                }
                if (archive->records[i].name == "d\\next.txt") {
                    EXPECT_EQ(contents[i].size(), 5u);
                }
            }
        }
    }
}

TEST(PackFaults, ArchiveInsideTheFolderBeingPackedIsNeverPackedIntoItself)
{
    TempFolder temp;
    temp.MakeFile("d/a.txt", "abc");
    const std::string archivePath = temp.MakeFile("d/d.zub", "an earlier archive");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "d"}, archivePath, &observer);
    const PackResult result = RunPackJob(job);
    ASSERT_EQ(result.archivesWritten.size(), 1u);
    EXPECT_EQ(RecordNames(archivePath), (std::vector<std::string>{"d", "d\\a.txt"}));
    EXPECT_EQ(LeftOutPaths(result), std::vector<std::string>{archivePath});
    EXPECT_EQ(FolderNames(temp / "d"), (std::vector<std::string>{"a.txt", "d.zub"}));
    EXPECT_EQ(observer.reports.back(), 100);
}

TEST(PackFaults, ArchiveNeverReplacesOneOfItsOwnInputs)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("a.txt", "precious");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({file}, file, &observer);
    const PackResult result = RunPackJob(job);
    EXPECT_EQ(result.failures.size(), 1u);
    EXPECT_TRUE(observer.questions.empty());
    const auto kept = ReadWholeFile(file);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
}

TEST(PackFaults, EachItemNeverDestroysAnInputAndKeepsBothOfTwoSameStems)
{
    TempFolder temp;
    temp.MakeFile("in/x.txt", "text");
    temp.MakeFile("in/x.doc", "document");
    temp.MakeFile("in/y.zub", "not an archive, though named like one");
    temp.MakeFile("in/y.txt", "would become y.zub, which is an item");
    RecordingObserver observer;
    PackJob job = EachItemJob(temp / "in", &observer);
    const PackResult result = RunPackJob(job);

    EXPECT_EQ(LeftOutPaths(result), (std::vector<std::string>{temp / "in/y.txt"}));
    const auto y = ReadWholeFile(temp / "in/y.zub");
    EXPECT_EQ(std::string(y.begin(), y.end()), "not an archive, though named like one");
    EXPECT_EQ(RecordNames(temp / "in/y.zub.zub"), std::vector<std::string>{"y.zub"});

    // Of x.txt and x.doc the first by name gets x.zub, the other its full name.
    EXPECT_EQ(RecordNames(temp / "in/x.zub"), std::vector<std::string>{"x.doc"});
    EXPECT_EQ(RecordNames(temp / "in/x.txt.zub"), std::vector<std::string>{"x.txt"});
}

// Linux only: MinGW's std::filesystem makes no symbolic link, and Windows names hold no backslash or
// colon (what Windows itself refuses is left to its own name rules: unpacker/WindowsNames).
#ifndef _WIN32
TEST(PackFaults, SymbolicLinks)
{
    TempFolder temp;
    temp.MakeFile("outside/target.txt", "linked content");
    temp.MakeFile("outside/sub/inner.txt", "inner");
    temp.MakeFile("d/plain.txt", "plain");
    fs::create_symlink(temp / "outside/target.txt", temp / "d/file-link");
    fs::create_symlink(temp / "outside/sub", temp / "d/folder-link");
    fs::create_symlink(temp / "d", temp / "d/loop");
    fs::create_symlink(temp / "nowhere", temp / "d/dangling");
    fs::create_symlink("self", temp / "d/self");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", &observer);
    const PackResult result = RunPackJob(job);

    auto names = RecordNames(temp / "d.zub");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d", "d\\file-link", "d\\folder-link", "d\\folder-link\\inner.txt",
                                               "d\\plain.txt"}));
    std::map<std::string, PackIssueKind> leftOut;
    for (const PackIssue& issue : result.leftOut) leftOut[platform::NameOf(issue.path)] = issue.kind;
    EXPECT_EQ(leftOut, (std::map<std::string, PackIssueKind>{{"dangling", PackIssueKind::DanglingLink},
                                                              {"loop", PackIssueKind::LinkLoop},
                                                              {"self", PackIssueKind::LinkCycle}}));
    EXPECT_EQ(result.archivesWritten.size(), 1u);
}

TEST(PackFaults, NamesTheArchiveCannotCarryAreLeftOut)
{
    TempFolder temp;
    const std::string longFolder(200, 'f');
    temp.MakeFile("d/" + longFolder + "/" + std::string(60, 'n'), "too long together");
    temp.MakeFile("d/" + longFolder + "/short", "fits");
    temp.MakeFile("d/back\\slash.txt", "would read back as a folder");
    temp.MakeFile("d/10:30.txt", "a reader passes over a name with a colon");
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", &observer);
    const PackResult result = RunPackJob(job);
    auto leftOut = LeftOutPaths(result);
    std::sort(leftOut.begin(), leftOut.end());
    EXPECT_EQ(leftOut, (std::vector<std::string>{temp / "d/10:30.txt", temp / "d/back\\slash.txt",
                                                 temp / ("d/" + longFolder + "/" + std::string(60, 'n'))}));
    auto names = RecordNames(temp / "d.zub");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d", "d\\" + longFolder, "d\\" + longFolder + "\\short"}));
    EXPECT_EQ(InspectArchiveFile(temp / "d.zub")->header.total, 4u) << "only \"fits\" is stored";
    EXPECT_EQ(observer.reports.back(), 100);
}
#endif

// A name that is not UTF-8 and a valid UTF-8 name with a character the code page has no code for
// (U+FE10) are left out, each with what is true of it.
TEST(PackFaults, NameWithoutACodeIsToldApartFromNameThatIsNotUtf8)
{
    TempFolder temp;
#ifndef _WIN32   // Windows names are UTF-16: a folder cannot list a name that is not UTF-8
    temp.MakeFile("d/\xFF.txt", "not UTF-8");
#endif
    temp.MakeFile("d/\xEF\xB8\x90.txt", "U+FE10");
    temp.MakeFile("d/ok.txt", "fits");
    PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", nullptr);
    const PackResult result = RunPackJob(job);
    std::map<std::string, PackIssueKind> kinds;
    for (const PackIssue& issue : result.leftOut) kinds[platform::NameOf(issue.path)] = issue.kind;
    std::map<std::string, PackIssueKind> expected{{"\xEF\xB8\x90.txt", PackIssueKind::NameHasNoCode}};
#ifndef _WIN32
    expected["\xFF.txt"] = PackIssueKind::NameNotUtf8;
#endif
    EXPECT_EQ(kinds, expected);
}

// Linux only: a forked child interrupted by signals. On Windows the archive is delete-pending until
// named, so a killed process leaves nothing (tests/win32: Win32PlatformTest, round_trip_test.sh).
#ifndef _WIN32
TEST(PackFaults, InterruptedJobLeavesNoNamedTemporaryWhereFilesNeedANameToBeWritten)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        TempFolder temp;
        temp.MakeFile("d/a.txt", "first");
        temp.MakeFile("d/b.txt", "second");
        ParkedChild child([&](const std::function<void()>& park) {
            // As on a file system without unnamed files: the archive is written under a hidden name.
            platform::NewFile::SetUnnamedFilesAllowed(false);
            platform::RemoveTemporariesOnInterrupt();
            RecordingObserver observer;
            observer.onFileStarted = [&](const std::string&) { park(); };   // interrupted in the middle of the job
            PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", &observer);
            job.encoders = 1;
            RunPackJob(job);
        });
        ASSERT_TRUE(child.Parked()) << "the job never reached its first file";
        const auto during = FolderNames(temp.Path());
        ASSERT_EQ(during.size(), 2u) << "no hidden temporary archive beside d: " << ::testing::PrintToString(during);
        EXPECT_TRUE(during[0].starts_with(".zubri-") && during[0].ends_with(".part")) << during[0];
        const int status = child.Interrupt(signal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(FolderNames(temp.Path()), std::vector<std::string>{"d"});
    }
}

// Where the job parks once a hidden temporary name has been made (the test hook is a plain function).
std::function<void()> g_parkAfterTemporaryNamed;

// An interrupting signal right after the hidden name of the archive was made, before anything else
// happened, still removes it: the name is listed for removal before it is made. Both hidden names: the
// archive written under one (no unnamed files), and the unnamed archive given one to replace an
// earlier archive in one step, a whole copy of the new archive.
TEST(PackFaults, SignalJustAfterTheHiddenNameIsMadeLeavesNothingBehind)
{
    struct Case {
        const char* name;
        bool unnamedFiles;
        bool earlierArchive;
    };
    for (const Case& c : {Case{"written under a hidden name", false, false},
                          Case{"named hidden to replace an earlier archive", true, true}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        temp.MakeFile("d/a.txt", "first");
        if (c.earlierArchive) temp.MakeFile("d.zub", "the earlier archive");
        const auto before = FolderNames(temp.Path());
        ParkedChild child([&](const std::function<void()>& park) {
            platform::NewFile::SetUnnamedFilesAllowed(c.unnamedFiles);
            platform::RemoveTemporariesOnInterrupt();
            g_parkAfterTemporaryNamed = park;
            platform::NewFile::SetAfterTemporaryNamedForTesting([] { g_parkAfterTemporaryNamed(); });
            RecordingObserver observer;
            PackJob job = SingleArchiveJob({temp / "d"}, temp / "d.zub", &observer);
            RunPackJob(job);
        });
        ASSERT_TRUE(child.Parked()) << "no hidden name was made";
        const auto during = FolderNames(temp.Path());
        ASSERT_EQ(during.size(), before.size() + 1) << ::testing::PrintToString(during);
        const int status = child.Interrupt(SIGTERM);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        EXPECT_EQ(FolderNames(temp.Path()), before);
    }
}
#endif

} // namespace
} // namespace zubri::testing
