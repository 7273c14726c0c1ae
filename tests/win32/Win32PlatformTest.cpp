// The Win32 side of the platform layer under the same guarantees as the POSIX side: long paths, binary
// files, 64-bit offsets, reads by position beside reads in turn, files without a name until complete
// (also when the process is killed), no replacing unless asked, folders below a handle, errors as
// codes, the wide command line in UTF-8, and names keyed as the file system compares them.
#include "platform/NameCase.h"
#include "platform/Platform.h"
#include "platform/ProgramArguments.h"
#include "platform/SafeFolder.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef DeleteFile

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zubri::platform {
namespace {

std::vector<std::string> g_arguments;

// A folder of its own for one test, below the system's temporary folder.
class Scratch {
public:
    Scratch()
    {
        path_ = SystemTempFolder() + "/zubri-win32-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(counter_++);
        ::CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Scratch() { RemoveAll(path_); }
    const std::string& Path() const { return path_; }

private:
    static void RemoveAll(const std::string& path)
    {
        const Listing listing = ListFolder(path);
        for (const std::string& name : listing.names) {
            const std::string child = path + "/" + name;
            if (IsFolder(child)) RemoveAll(child);
            else DeleteFile(child);
        }
        ::RemoveDirectoryW((L"\\\\?\\" + std::wstring(path.begin(), path.end())).c_str());
    }
    static inline int counter_ = 0;
    std::string path_;
};

std::string ReadAll(const std::string& path)
{
    OpenResult opened = OpenForReading(path);
    if (!opened.file.IsOpen()) return "<" + opened.error.text + ">";
    std::string content;
    char buffer[4096];
    for (int64_t n; (n = opened.file.Read(buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<size_t>(n));
    return content;
}

void WriteNew(const std::string& path, const std::string& content)
{
    OpenResult created = CreateNew(path);
    ASSERT_TRUE(created.file.IsOpen()) << path << ": " << created.error.text;
    ASSERT_TRUE(created.file.Write(content.data(), content.size()));
}

bool IsHidden(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

TEST(Win32Platform, LongPathsAndBinaryContent)
{
    Scratch scratch;
    std::string path = scratch.Path();
    Error error;
    FolderHandle folder = FolderHandle::Open(path, error);
    const std::string part(60, 'd');
    for (int i = 0; i < 6; ++i) {
        folder = folder.OpenChild(part + std::to_string(i), true, error);
        ASSERT_TRUE(folder.IsOpen()) << error.text;
        path += "/" + part + std::to_string(i);
    }
    path += "/\u6587\u4EF6.bin";   // 文件.bin
    ASSERT_GT(path.size(), 300u);
    const std::string bytes("a\r\nb\n\x1A\0z", 8);
    WriteNew(path, bytes);
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(QueryPath(path).size, bytes.size());
    EXPECT_EQ(QueryPath(path).kind, PathKind::File);
    EXPECT_EQ(ListFolder(FolderOf(path)).names, std::vector<std::string>{"\u6587\u4EF6.bin"});
}

TEST(Win32Platform, ReadsByPositionLeaveTheReadsInTurnAlone)
{
    Scratch scratch;
    std::string content;
    for (int i = 0; i < 200000; ++i) content += static_cast<char>('a' + i % 23);
    const std::string path = scratch.Path() + "/data";
    WriteNew(path, content);
    OpenResult opened = OpenForReading(path);
    ASSERT_TRUE(opened.file.IsOpen());
    File& file = opened.file;
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            char buffer[1000];
            for (uint64_t at = static_cast<uint64_t>(t) * 997; at + sizeof buffer <= content.size(); at += 7919) {
                if (file.ReadAt(buffer, sizeof buffer, at) != static_cast<int64_t>(sizeof buffer) ||
                    std::string(buffer, sizeof buffer) != content.substr(at, sizeof buffer))
                    ++wrong;
            }
        });
    }
    std::string inTurn;
    char buffer[333];
    for (int64_t n; (n = file.Read(buffer, sizeof buffer)) > 0;) inTurn.append(buffer, static_cast<size_t>(n));
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(inTurn == content);
}

TEST(Win32Platform, WritesBeyondFourGibibytesAndWriteAtKeepsThePosition)
{
    Scratch scratch;
    OpenResult created = CreateNew(scratch.Path() + "/big");
    ASSERT_TRUE(created.file.IsOpen());
    File& file = created.file;
    ASSERT_TRUE(file.Write("head", 4));
    const uint64_t beyond = (5ull << 30) + 3;
    ASSERT_TRUE(file.WriteAt("far", 3, beyond));
    EXPECT_EQ(file.Position(), std::optional<uint64_t>(4));
    EXPECT_EQ(file.Info().size, beyond + 3);
    char back[3] = {};
    EXPECT_EQ(file.ReadAt(back, 3, beyond), 3);
    EXPECT_EQ(std::string(back, 3), "far");
    ASSERT_TRUE(file.Truncate(4));
    EXPECT_EQ(file.Info().size, 4u);
}

// Hidden while it has no name of its own, visible once named: Explorer and dir show what was made.
TEST(Win32Platform, NewFileHasItsNameOnlyOncePublishedVisibleAndNeverReplacesUnlessAsked)
{
    Scratch scratch;
    Error error;
    const FolderHandle folder = FolderHandle::Open(scratch.Path(), error);
    ASSERT_TRUE(folder.IsOpen()) << error.text;
    WriteNew(scratch.Path() + "/taken", "mine");
    {
        NewFile discarded = NewFile::Create(folder, error);
        ASSERT_TRUE(discarded.IsOpen()) << error.text;
        ASSERT_TRUE(discarded.Output().Write("lost", 4));
    }
    NewFile file = NewFile::Create(folder, error);
    ASSERT_TRUE(file.IsOpen()) << error.text;
    ASSERT_TRUE(file.Output().Write("theirs", 6));
    for (const std::string& name : ListFolder(scratch.Path()).names) {
        if (name != "taken") {
            EXPECT_TRUE(IsHidden(scratch.Path() + "/" + name)) << name;
        }
    }
    EXPECT_FALSE(file.Publish("taken", error));
    EXPECT_EQ(error.code, ErrorCode::Exists);
    EXPECT_EQ(ReadAll(scratch.Path() + "/taken"), "mine");
    ASSERT_TRUE(file.Publish("new", error)) << error.text;
    EXPECT_EQ(ReadAll(scratch.Path() + "/new"), "theirs");

    NewFile replacing = NewFile::Create(folder, error);
    ASSERT_TRUE(replacing.Output().Write("replaced", 8));
    ASSERT_TRUE(replacing.PublishReplacing("taken", error)) << error.text;
    EXPECT_EQ(ReadAll(scratch.Path() + "/taken"), "replaced");

    std::vector<std::string> names = ListFolder(scratch.Path()).names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new", "taken"}));
    for (const std::string& name : names) EXPECT_FALSE(IsHidden(scratch.Path() + "/" + name)) << name;
}

TEST(Win32Platform, KilledWhileWritingLeavesNothing)
{
    Scratch scratch;
    const std::wstring self = [] {
        wchar_t path[MAX_PATH];
        return std::wstring(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
    }();
    std::wstring command = L"\"" + self + L"\" --write-and-die \"" +
                           std::wstring(scratch.Path().begin(), scratch.Path().end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process));
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    EXPECT_EQ(status, 9u);
    EXPECT_EQ(ListFolder(scratch.Path()).names, std::vector<std::string>{});
}

TEST(Win32Platform, FoldersBelowAHandleAndErrorsAsCodes)
{
    Scratch scratch;
    Error error;
    const FolderHandle folder = FolderHandle::Open(scratch.Path(), error);
    WriteNew(scratch.Path() + "/file", "x");
    EXPECT_FALSE(folder.OpenChild("file", true, error).IsOpen());
    EXPECT_EQ(error.code, ErrorCode::NotAFolder);
    EXPECT_FALSE(folder.OpenChild("..", true, error).IsOpen());
    EXPECT_EQ(error.code, ErrorCode::InvalidName);
    EXPECT_FALSE(folder.OpenChild("a\\b", true, error).IsOpen());
    EXPECT_EQ(error.code, ErrorCode::InvalidName);
    EXPECT_FALSE(folder.OpenChild("Z:sub", true, error).IsOpen());   // a stream of the file "Z"
    EXPECT_EQ(error.code, ErrorCode::InvalidName);
    EXPECT_TRUE(folder.OpenChild("sub", true, error).IsOpen());
    EXPECT_EQ(folder.ChildInfo("sub").kind, PathKind::Folder);
    EXPECT_EQ(folder.ChildInfo("file").kind, PathKind::File);
    EXPECT_EQ(folder.ChildInfo("missing").kind, PathKind::Missing);
    // A case-insensitive file system: the name in another case is the same file.
    EXPECT_EQ(folder.ChildInfo("FILE").kind, PathKind::File);

    EXPECT_EQ(OpenForReading(scratch.Path() + "/missing").error.code, ErrorCode::NotFound);
    EXPECT_EQ(OpenForReading(scratch.Path()).error.code, ErrorCode::IsAFolder);
    EXPECT_EQ(OpenForReading("NUL").error.code, ErrorCode::NotRegularFile);
    EXPECT_EQ(CreateNew(scratch.Path() + "/file").error.code, ErrorCode::Exists);
    EXPECT_EQ(CreateNew(scratch.Path() + "/no/such/file").error.code, ErrorCode::NotFound);
    EXPECT_EQ(CreateNew(scratch.Path() + "/file/x").error.code, ErrorCode::NotAFolder);
    EXPECT_EQ(OpenForReading(scratch.Path() + "/file/x").error.code, ErrorCode::NotAFolder);
    const std::string longest(MaxNameBytes(), 'n');
    EXPECT_TRUE(CreateNew(scratch.Path() + "/" + longest).file.IsOpen());
    EXPECT_EQ(CreateNew(scratch.Path() + "/" + longest + "n").error.code, ErrorCode::NameTooLong);
    const Error notFound = ErrorOf(ErrorCode::NotFound);
    EXPECT_FALSE(notFound.text.empty());
    EXPECT_EQ(ErrorCodeOfText(notFound.text), ErrorCode::NotFound);
}

// The key of a name is the same exactly where the file system takes two names for one: for every
// pair below it opens the file of the one name by the other, and the keys agree with it.
TEST(Win32Platform, NameKeyFoldsAsTheFileSystemDoes)
{
    const std::vector<std::pair<std::string, std::string>> same = {
        {"a.txt", "A.TXT"},
        {"\u00E4\u00FF", "\u00C4\u0178"},               // ä ÿ  Ä Ÿ
        {"\u0101\u01CE\u013A", "\u0100\u01CD\u0139"},   // ā ǎ ĺ  Ā Ǎ Ĺ
        {"\u03B1\u03C9", "\u0391\u03A9"},               // α ω  Α Ω
        {"\u0436\u0451", "\u0416\u0401"},               // ж ё  Ж Ё
        {"\uFF41", "\uFF21"},                           // full-width a  A
        {"\u0561_big", "\u0531_big"},                   // Armenian ա  Ա
        {"\u217B", "\u216B"},                           // small and capital Roman numeral twelve
        {"\u24D0", "\u24B6"},                           // circled a  A
    };
    const std::vector<std::pair<std::string, std::string>> different = {
        {"\u00F7", "\u00D7"},                           // ÷ is no letter
        {"\u00DF", "SS"},                               // ß has no capital of one letter
        {"\u6587\u4EF6", "\u6587\u5EFA"},
    };
    Scratch scratch;
    Error error;
    const FolderHandle folder = FolderHandle::Open(scratch.Path(), error);
    for (const auto& [lower, upper] : same) {
        EXPECT_EQ(FileSystemNameKey(lower), FileSystemNameKey(upper)) << lower;
        EXPECT_EQ(FileSystemNameKey("dir/" + lower), FileSystemNameKey("DIR/" + upper)) << lower;
        WriteNew(scratch.Path() + "/" + lower, "x");
        EXPECT_EQ(folder.ChildInfo(upper).kind, PathKind::File) << upper;
    }
    for (const auto& [a, b] : different) {
        EXPECT_NE(FileSystemNameKey(a), FileSystemNameKey(b)) << a;
        WriteNew(scratch.Path() + "/" + a, "x");
        EXPECT_EQ(folder.ChildInfo(b).kind, PathKind::Missing) << b;
    }
    EXPECT_EQ(FileSystemNameKey("\xFF" "a"), "\xFF" "a");   // not UTF-8: kept as it is
}

TEST(Win32Platform, CommandLineArrivesAsUtf8)
{
    // CTest starts this program with these arguments (tests/win32/CMakeLists.txt).
    ASSERT_GE(g_arguments.size(), 6u);
    EXPECT_EQ(g_arguments[1], "\u6587\u4EF6 \u540D.txt");   // 文件 名.txt
    EXPECT_EQ(g_arguments[2], "\u1E3F\u00E9\"q");
    EXPECT_EQ(g_arguments[3], "C:/a/b");
    // Drive-relative: drive Z's current folder is this process's own.
    char buffer[MAX_PATH];
    std::string current(buffer, ::GetCurrentDirectoryA(MAX_PATH, buffer));
    std::replace(current.begin(), current.end(), '\\', '/');
    ASSERT_TRUE(current.starts_with("Z:/")) << current;
    EXPECT_EQ(g_arguments[4], current + "/drv.zub");
    EXPECT_EQ(g_arguments[5], current + "/");
}

// With --write-and-die FOLDER: writes a file below FOLDER and ends the process hard before naming it.
int WriteAndDie(const std::string& folderPath)
{
    Error error;
    const FolderHandle folder = FolderHandle::Open(folderPath, error);
    NewFile file = NewFile::Create(folder, error);
    if (!file.IsOpen()) return 2;
    file.Output().Write("half", 4);
    ::TerminateProcess(::GetCurrentProcess(), 9);
    return 3;
}

} // namespace
} // namespace zubri::platform

int main(int argc, char** argv)
{
    using namespace zubri::platform;
    g_arguments = ProgramArguments(argc, argv);
    if (g_arguments.size() == 3 && g_arguments[1] == "--write-and-die") return WriteAndDie(g_arguments[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
