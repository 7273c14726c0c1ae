// zub under a careful user's and a hostile sender's hands: odd paths, names with terminal controls,
// signals, long output names and short memory.
#include "tests/support/ArchiveInspector.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Utf8Path.h"
#include "tests/unpacker/UnpackTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zubri::testing {
namespace {

namespace fs = std::filesystem;

using Outcome = ProgramOutcome;

Outcome RunZub(const std::vector<std::string>& args, const std::string& folder)
{
    return RunProgram(ZUB_PROGRAM, args, folder);
}

#ifndef _WIN32   // resource limits, signals and terminals as POSIX has them
int StatusOf(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 100 + WTERMSIG(waitStatus);
}

// Runs zub in the folder; stderr goes to errorFd (a pipe or a terminal), stdout nowhere.
// Runs zub; with a memory limit (memory != 0), under that limit of `resource` (address space or data).
pid_t StartZub(const std::vector<std::string>& args, const std::string& folder, int errorFd, rlim_t memory = 0,
               int resource = RLIMIT_AS)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (memory != 0) {
            // Thread stacks are sized by the stack limit: a large one alone would fill the space.
            const rlimit stack{8u << 20, 8u << 20};
            ::setrlimit(RLIMIT_STACK, &stack);
            const rlimit limit{memory, memory};
            ::setrlimit(resource, &limit);
        }
        if (::chdir(folder.c_str()) != 0) ::_exit(120);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(ZUB_PROGRAM)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(ZUB_PROGRAM, argv.data());
        ::_exit(121);
    }
    return child;
}

std::string ReadAll(int fd)
{
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) text.append(buffer.data(), static_cast<size_t>(n));
    return text;
}

Outcome RunZubUnderLimit(const std::vector<std::string>& args, const std::string& folder, rlim_t memory,
                         int resource = RLIMIT_AS)
{
    int errors[2];
    if (::pipe(errors) != 0) return {};
    const pid_t child = StartZub(args, folder, errors[1], memory, resource);
    ::close(errors[1]);
    Outcome outcome;
    outcome.errors = ReadAll(errors[0]);
    ::close(errors[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = StatusOf(status);
    return outcome;
}

// Runs zub with its stderr on a terminal of its own, as a user sees it; returns what it wrote there.
Outcome RunZubOnTerminal(const std::vector<std::string>& args, const std::string& folder)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    const pid_t child = StartZub(args, folder, terminal);
    ::close(terminal);
    Outcome outcome;
    outcome.errors = ReadAll(master);   // ends with EIO once the child has closed the terminal
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = StatusOf(status);
    return outcome;
}
#endif

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Utf8Path(folder))) names.push_back(Utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> RecordNames(const std::string& archivePath)
{
    std::vector<std::string> names;
    if (const auto archive = InspectArchiveFile(archivePath))
        for (const auto& record : archive->records) names.push_back(record.name);
    return names;
}

TEST(ZubFaults, DotPathsPackUnderTheFolderOwnNameBesideIt)
{
    struct Case {
        const char* where;   // relative to the temporary folder
        const char* path;
    };
    const Case cases[] = {{"photos", "."}, {"photos", "./"}, {"photos/sub", ".."}, {"", "photos/."},
                          {"", "photos/sub/../"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("zub pack ") + c.path + " in " + c.where);
        TempFolder temp;
        temp.MakeFile("photos/a.jpg", "jpg");
        temp.MakeFolder("photos/sub");
        const Outcome outcome = RunZub({"pack", c.path}, temp / c.where);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"photos", "photos.zub"}));
        auto names = RecordNames(temp / "photos.zub");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"photos", "photos\\a.jpg", "photos\\sub"}));
    }
}

// Linux only: Windows names hold no control characters, and zub.exe is interrupted the Windows way
// (Ctrl+C ends the process and the system removes its delete-pending archive: tests/win32).
#ifndef _WIN32
// No byte a terminal acts on beyond the bar's own carriage return and line clearing.
bool HoldsNoForeignControls(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') continue;
        if (c == 0x1B && text.compare(i, 3, "\x1B[K") == 0) {
            i += 2;
            continue;
        }
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

TEST(ZubFaults, NamesWithTerminalControlsAreEscapedOnEveryStream)
{
    const std::string evil = "title\x1B]0;owned\x07 clear\x1B[2J\xC2\x9B" "2J";
    const std::string escaped = "title\\x1B]0;owned\\x07 clear\\x1B[2J\\xC2\\x9B2J";
    TempFolder temp;
    temp.MakeFile("in/" + evil + ".txt", "content");
    fs::create_symlink("nowhere", temp / ("in/" + evil + "-link"));

    // zub pack names a file it leaves out.
    Outcome outcome = RunZub({"pack", "-o", temp / "out.zub", "in"}, temp.Path());
    EXPECT_EQ(outcome.status, 1) << outcome.errors;
    EXPECT_TRUE(HoldsNoForeignControls(outcome.errors)) << outcome.errors;
    EXPECT_NE(outcome.errors.find(escaped + "-link"), std::string::npos) << outcome.errors;

    // The progress bar on a terminal shows each entry's name.
    temp.MakeFile("x/evil.zub", ArchiveBuilder().File(ArchiveName(evil), std::string(200000, 'z')).Build());
    outcome = RunZubOnTerminal({"unpack", "evil.zub"}, temp / "x");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(HoldsNoForeignControls(outcome.errors)) << outcome.errors;
    EXPECT_NE(outcome.errors.find("\\x07 clear\\x1B[2J\\xC2\\x9B2J"), std::string::npos) << outcome.errors;
}

TEST(ZubFaults, InterruptedPackLeavesNothingBehind)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        TempFolder temp;
        temp.MakeFile("in/big.bin", SampleBytes(24 << 20, 3));
        const pid_t child = StartZub({"pack", "-j", "1", "-o", temp / "out/big.zub", "in"},
                                     temp.MakeFolder("out") + "/..", STDERR_FILENO);
        // The archive is open once the process holds a descriptor on a file of out/.
        const std::string fds = "/proc/" + std::to_string(child) + "/fd";
        bool open = false;
        while (!open) {
            std::error_code error;
            for (const auto& fd : fs::directory_iterator(fds, error)) {
                const std::string target = fs::read_symlink(fd.path(), error).string();
                open = open || target.starts_with(temp / "out/");
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "zub ended before it was interrupted";
            if (!open) ::usleep(1000);
        }
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(StatusOf(status), 100 + signal);
        EXPECT_TRUE(Names(temp / "out").empty()) << ::testing::PrintToString(Names(temp / "out"));
    }
}
#endif

TEST(ZubFaults, OutputNameOfAnyLegalLengthIsWritten)
{
    TempFolder temp;
    temp.MakeFile("a.txt", "abc");
    for (const size_t length : {233u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".zub";
        const Outcome outcome = RunZub({"pack", "-o", name, "a.txt"}, temp.Path());
        EXPECT_EQ(outcome.status, 0) << length << ": " << outcome.errors;
        EXPECT_EQ(RecordNames(temp / name), std::vector<std::string>{"a.txt"}) << length;
        // Replacing it works as well.
        EXPECT_EQ(RunZub({"pack", "-f", "-o", name, "a.txt"}, temp.Path()).status, 0) << length;
        EXPECT_EQ(Names(temp.Path()).size(), 2u);
        fs::remove(temp / name);
    }
}


// Linux only: memory limits are resource limits of a forked child (Windows has job objects instead;
// the retry of an encoder alone is the engine's, the same on both systems).
#ifndef _WIN32
TEST(ZubFaults, ParallelEncodersShortOfMemoryLeaveNoFileOut)
{
    // Eight encoders of 4 MB files need more than this address space together; one alone fits.
    TempFolder temp;
    for (int i = 0; i < 8; ++i) temp.MakeFile("in/f" + std::to_string(i), std::string(4000000, '\0'));
    const Outcome outcome = RunZubUnderLimit({"pack", "-j", "8", "-o", "all.zub", "in"}, temp.Path(), 300u << 20);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const auto archive = InspectArchiveFile(temp / "all.zub");
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->records.size(), 9u);
}

// Under a data-size limit that holds one 16 MiB-dictionary encoder and little else, two encoders pack
// what one packs: the one retried alone finds the memory that ended threads' stacks would otherwise keep.
TEST(ZubFaults, ParallelEncodersUnderADataLimitPackWhatOnePacks)
{
    TempFolder temp;
    for (int i = 0; i < 3; ++i) temp.MakeFile("in/f" + std::to_string(i), std::string(13u << 20, '\0'));
    for (const char* encoders : {"1", "2"}) {
        const std::string archive = std::string("j") + encoders + ".zub";
        const Outcome outcome = RunZubUnderLimit({"pack", "-j", encoders, "-o", archive, "in"}, temp.Path(), 200u << 20,
                                                 RLIMIT_DATA);
        EXPECT_EQ(outcome.status, 0) << encoders << " encoders: " << outcome.errors;
    }
    EXPECT_EQ(ReadWholeFile(temp / "j2.zub"), ReadWholeFile(temp / "j1.zub"));
}
#endif

TEST(ZubFaults, ArchiveCutInsideItsHeaderIsNotRead)
{
    TempFolder temp;
    const std::vector<uint8_t> sound = ArchiveBuilder().File("a.txt", "abc").Build();
    for (size_t length = 1; length < archive::kHeaderSize; ++length) {
        temp.MakeFile("cut.zub", std::vector<uint8_t>(sound.begin(), sound.begin() + length));
        for (const char* command : {"test", "unpack", "list"}) {
            const Outcome outcome = RunZub({command, "cut.zub"}, temp.Path());
            EXPECT_EQ(outcome.status, 2) << command << " at " << length << ": " << outcome.errors;
        }
    }
}

TEST(ZubFaults, DictionaryOverTheMemoryLimitIsRefusedWithWhatItNeeds)
{
    TempFolder temp;
    // 4 GiB of zeros claimed with a 4 GiB dictionary: refused before any of it is allocated.
    const std::array<uint8_t, 5> huge = {0x5D, 0xFF, 0xFF, 0xFF, 0xFF};
    temp.MakeFile("bomb.zub", ArchiveBuilder().RawFile("zeros", 4ull << 30, 5, huge, {0, 0, 0, 0, 0}).Build());
    Outcome outcome = RunZub({"test", "bomb.zub"}, temp.Path());
    EXPECT_EQ(outcome.status, 1) << outcome.errors;
    EXPECT_NE(outcome.errors.find("needs 4096 MiB of memory, more than the limit of 256 MiB"), std::string::npos)
        << outcome.errors;

    // A 1 MiB dictionary: within the default, over a limit of 512 KiB.
    temp.MakeFile("mib.zub", ArchiveBuilder().File("m", std::vector<uint8_t>(1u << 20, 7), 1u << 20).Build());
    EXPECT_EQ(RunZub({"test", "mib.zub"}, temp.Path()).status, 0);
    outcome = RunZub({"--memory-limit", "512K", "test", "mib.zub"}, temp.Path());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("needs 1 MiB of memory, more than the limit of 512 KiB"), std::string::npos)
        << outcome.errors;
    EXPECT_EQ(RunZub({"--memory-limit", "2M", "test", "mib.zub"}, temp.Path()).status, 0);
    EXPECT_EQ(RunZub({"--memory-limit", "lots", "test", "mib.zub"}, temp.Path()).status, 2);
}

} // namespace
} // namespace zubri::testing
