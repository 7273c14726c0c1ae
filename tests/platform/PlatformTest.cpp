// The platform layer's promises, checked through its interface alone, so that every system's side
// answers to the same tests: errors as codes with the system's words, 64-bit positioned files, folder
// handles that follow no link, files that get their name only when complete.
#include "platform/Platform.h"
#include "platform/SafeFolder.h"
#include "platform/Thread.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#ifndef _WIN32
#include <cstdlib>
#include <fstream>
#include <latch>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zubri::testing {
namespace {

using platform::Error;
using platform::ErrorCode;

std::string ReadAll(const std::string& path)
{
    auto opened = platform::OpenForReading(path);
    std::string content(opened.file.Info().size, '\0');
    if (!content.empty()) opened.file.ReadAt(content.data(), content.size(), 0);
    return content;
}

#ifndef _WIN32
// The address space the process holds, in bytes.
size_t AddressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child process, so that the limits and process-wide settings it makes end with it;
// whether it returned true.
bool SucceedsInChild(const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body() ? 0 : 1);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST(PlatformErrors, FailuresCarryTheCodeCallersCompareAndTheSystemWords)
{
    TempFolder temp;
    const std::string file = temp.MakeFile("file.txt", "x");
    const std::string folder = temp.MakeFolder("folder");
#ifndef _WIN32   // a reparse point cannot be made here on Windows (see the case below)
    std::filesystem::create_directory_symlink(folder, temp / "link");
#endif
    const std::string longest(platform::MaxNameBytes(), 'n');
    Error opening;
    const platform::FolderHandle root = platform::FolderHandle::Open(temp.Path(), opening);
    ASSERT_TRUE(root.IsOpen()) << opening.text;
    const auto childError = [&](const std::string& name) {
        Error error;
        EXPECT_FALSE(root.OpenChild(name, true, error).IsOpen()) << name;
        return error;
    };
    struct Case {
        const char* what;
        std::function<Error()> fail;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"open a missing file", [&] { return platform::OpenForReading(temp / "missing").error; }, ErrorCode::NotFound},
        {"open a folder as a file", [&] { return platform::OpenForReading(folder).error; }, ErrorCode::IsAFolder},
        {"create over a file", [&] { return platform::CreateNew(file).error; }, ErrorCode::Exists},
        {"create in a missing folder", [&] { return platform::CreateNew(temp / "missing/x").error; }, ErrorCode::NotFound},
        {"create below a file", [&] { return platform::CreateNew(file + "/x").error; }, ErrorCode::NotAFolder},
        {"create a name too long", [&] { return platform::CreateNew(temp / (longest + "n")).error; }, ErrorCode::NameTooLong},
        {"list a missing folder", [&] { return platform::ListFolder(temp / "missing").error; }, ErrorCode::NotFound},
#ifndef _WIN32   // MinGW's std::filesystem makes no symbolic link, and Wine would show none as a reparse point
        {"child through a link", [&] { return childError("link"); }, ErrorCode::IsLink},
#endif
        {"child over a file", [&] { return childError("file.txt"); }, ErrorCode::NotAFolder},
        {"child named ..", [&] { return childError(".."); }, ErrorCode::InvalidName},
    };
    for (const Case& c : cases) {
        const Error error = c.fail();
        EXPECT_EQ(error.code, c.expected) << c.what << ": " << error.text;
        EXPECT_FALSE(error.text.empty()) << c.what;
        EXPECT_EQ(platform::ErrorCodeOfText(error.text), c.expected) << c.what << ": the windows recognise it";
    }
    EXPECT_TRUE(platform::CreateNew(temp / longest).file.IsOpen()) << "the longest name itself is taken";
    EXPECT_FALSE(std::filesystem::exists(folder + "/link")) << "nothing was made through the link";
}

TEST(PlatformErrors, TheSystemWordsOfACodeAreRecognisedAsIt)
{
    // The windows put the common reasons in Chinese by recognising the system's words in a detail.
    for (const ErrorCode code :
         {ErrorCode::Exists, ErrorCode::NotFound, ErrorCode::NoSpace, ErrorCode::QuotaExceeded, ErrorCode::ReadOnly,
          ErrorCode::NameTooLong, ErrorCode::AccessDenied, ErrorCode::NotPermitted, ErrorCode::NotAFolder,
          ErrorCode::IsAFolder, ErrorCode::LinkLoop, ErrorCode::TooManyOpenFiles, ErrorCode::OutOfMemory,
          ErrorCode::DeviceError, ErrorCode::FileTooLarge, ErrorCode::Busy, ErrorCode::NotEmpty}) {
        const Error error = platform::ErrorOf(code);
        EXPECT_EQ(error.code, code);
        EXPECT_FALSE(error.text.empty());
        EXPECT_EQ(platform::ErrorCodeOfText(error.text), code) << error.text;
    }
    EXPECT_EQ(platform::ErrorCodeOfText("a name.txt"), ErrorCode::None);
}

TEST(PlatformFiles, OffsetsBeyondFourGibibytesAndReadsByPositionAlone)
{
    TempFolder temp;
    const std::string path = temp / "large";
    constexpr uint64_t kFar = (5ull << 30) + 7;   // past every 32-bit offset
    {
        auto created = platform::CreateNew(path);
        ASSERT_TRUE(created.file.IsOpen()) << created.error.text;
        ASSERT_TRUE(created.file.Write("head", 4));
        ASSERT_TRUE(created.file.WriteAt("tail", 4, kFar));
        EXPECT_EQ(created.file.Position(), 4u) << "a positioned write leaves the position alone";
        EXPECT_EQ(created.file.Info().size, kFar + 4);
        ASSERT_TRUE(created.file.Close());
    }
    auto opened = platform::OpenForReading(path);
    ASSERT_TRUE(opened.file.IsOpen()) << opened.error.text;
    char far[5] = {};
    EXPECT_EQ(opened.file.ReadAt(far, 4, kFar), 4);
    EXPECT_STREQ(far, "tail");
    EXPECT_EQ(opened.file.ReadAt(far, 4, kFar + 4), 0) << "at the end";
    char head[5] = {};
    EXPECT_EQ(opened.file.Read(head, 4), 4) << "positioned reads left the position at the start";
    EXPECT_STREQ(head, "head");
    ASSERT_TRUE(opened.file.SeekTo(kFar + 2));
    EXPECT_EQ(opened.file.Position(), kFar + 2);
}

TEST(PlatformFiles, ADuplicateSharesThePositionAndClosesAlone)
{
    TempFolder temp;
    auto created = platform::CreateNew(temp / "f");
    ASSERT_TRUE(created.file.IsOpen());
    {
        auto second = platform::Duplicate(created.file);
        ASSERT_TRUE(second.file.IsOpen()) << second.error.text;
        ASSERT_TRUE(second.file.Write("ab", 2));
        EXPECT_EQ(created.file.Position(), 2u);
    }
    ASSERT_TRUE(created.file.Write("c", 1));
    ASSERT_TRUE(created.file.Close());
    EXPECT_EQ(ReadAll(temp / "f"), "abc");
}

TEST(PlatformFolders, ANewFileHasItsNameOnlyOnceCompleteAndNeverTakesAnother)
{
    for (const bool unnamed : {true, false}) {
        platform::NewFile::SetUnnamedFilesAllowed(unnamed);
        TempFolder temp;
        temp.MakeFile("taken", "old");
        Error error;
        const platform::FolderHandle folder = platform::FolderHandle::Open(temp.Path(), error);
        ASSERT_TRUE(folder.IsOpen()) << error.text;
        {
            platform::NewFile file = platform::NewFile::Create(folder, error);
            ASSERT_TRUE(file.IsOpen()) << error.text;
            ASSERT_TRUE(file.Output().Write("new", 3));
            EXPECT_FALSE(file.Publish("taken", error));
            EXPECT_EQ(error.code, ErrorCode::Exists) << error.text;
            EXPECT_EQ(ReadAll(temp / "taken"), "old");
            EXPECT_TRUE(file.Publish("fresh", error)) << error.text;
        }
        {
            platform::NewFile dropped = platform::NewFile::Create(folder, error);
            ASSERT_TRUE(dropped.Output().Write("lost", 4));
        }
        {
            platform::NewFile replacing = platform::NewFile::Create(folder, error);
            ASSERT_TRUE(replacing.Output().Write("newer", 5));
            EXPECT_TRUE(replacing.PublishReplacing("taken", error)) << error.text;
        }
        auto names = platform::ListFolder(temp.Path()).names;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"fresh", "taken"})) << "unnamed: " << unnamed;
        EXPECT_EQ(ReadAll(temp / "fresh"), "new");
        EXPECT_EQ(ReadAll(temp / "taken"), "newer");
    }
    platform::NewFile::SetUnnamedFilesAllowed(true);
}

TEST(PlatformSystem, PagesPathsAndLimits)
{
    // Small blocks, and large ones (laid on huge-page boundaries), of sizes that are no whole number of
    // pages too: zero-filled and writable to their last byte, twice over (what is given back is reused).
    for (const size_t size : {size_t{1} << 20, (size_t{5} << 20) + 123, (size_t{4} << 20) - 1}) {
        for (int round = 0; round < 2; ++round) {
            auto* pages = static_cast<uint8_t*>(platform::AllocatePages(size));
            ASSERT_NE(pages, nullptr) << size;
            EXPECT_TRUE(std::all_of(pages, pages + size, [](uint8_t b) { return b == 0; })) << size;
            pages[0] = pages[size - 1] = 1;
            platform::FreePages(pages, size);
        }
    }

#ifndef _WIN32
    // A large block is laid out with some spare address space, given back at once; under a limit that
    // leaves the block but not the spare, the block is still given (in a child, under the limit).
    const bool largeBlockGiven = SucceedsInChild([] {
        constexpr size_t kLarge = size_t{8} << 20;
        const rlim_t limit = AddressSpaceInUse() + kLarge + (size_t{1} << 20);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_AS, &rl);
        auto* pages = static_cast<uint8_t*>(platform::AllocatePages(kLarge));
        if (pages == nullptr) return false;
        pages[0] = pages[kLarge - 1] = 1;
        platform::FreePages(pages, kLarge);
        return true;
    });
    EXPECT_TRUE(largeBlockGiven) << "no large block under a tight address-space limit";
#endif

    TempFolder temp;
    temp.MakeFolder("a/b");
    const auto resolved = platform::ResolvedPath(temp / "a/b/..");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, platform::ResolvedPath(temp / "a").value_or("?"));
    EXPECT_FALSE(platform::ResolvedPath(temp / "missing/.."));
    EXPECT_EQ(platform::LastError().code, ErrorCode::NotFound);

    EXPECT_GE(platform::ProcessorCount(), 1u);
    EXPECT_GE(platform::OpenFileLimit().value_or(64), 64u);
}

#ifndef _WIN32
// Eight threads alive at once, each having allocated a little: with the heaps limited, the address
// space they hold is their stacks, not a heap of 64 MiB for any of them; once joined, not even their
// stacks (in a child, whose settings do not outlive the test).
TEST(PlatformSystem, ThreadsTakeNoHeapOfTheirOwnAndGiveTheirStacksBack)
{
    const bool fewHeaps = SucceedsInChild([] {
        constexpr int kThreads = 8;
        platform::LimitHeapArenas();
        const size_t before = AddressSpaceInUse();
        std::latch allocated(kThreads);
        std::latch release(1);
        std::vector<platform::Thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back(
                [&] {
                    auto* block = static_cast<volatile char*>(std::malloc(1000));
                    block[0] = 1;
                    allocated.count_down();
                    release.wait();
                    std::free(const_cast<char*>(block));
                },
                platform::Thread::kPoolStackSize);
        }
        allocated.wait();
        const size_t alive = AddressSpaceInUse() - before;
        release.count_down();
        for (platform::Thread& thread : threads) thread.Join();
        const size_t joined = AddressSpaceInUse() - before;
        constexpr size_t kSlack = size_t{4} << 20;   // the shared heap's growth
        return alive <= kThreads * (platform::Thread::kPoolStackSize + (size_t{64} << 10)) + kSlack &&
               joined <= kSlack;
    });
    EXPECT_TRUE(fewHeaps) << "a thread took a heap of its own, or its stack outlived it";
}
#endif

} // namespace
} // namespace zubri::testing
