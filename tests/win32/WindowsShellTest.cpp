// The platform layer's current-user registry, shell folders and program path under Wine: what the
// Remover relies on, a key with subkeys never deleted, a shared key's other values kept.
#include "platform/Platform.h"
#include "platform/WindowsShell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace zubri::platform {
namespace {

// A key of its own below HKEY_CURRENT_USER\Software, gone after the test.
class ScratchKey {
public:
    // Only composes the name, numbered from 0 within one run; the key itself first exists once a
    // test writes a value below it.
    ScratchKey() : key_("Software\\ZubriTest压缩" + std::to_string(counter_++)) {}
    ~ScratchKey()
    {
        // Deepest first, since a key that still has subkeys is refused. Results are ignored
        // because a finished test has already deleted some of these. A test that writes under
        // another subkey must have it added here, or the scratch key stays behind.
        for (const char* below : {"\\a\\b", "\\a", ""}) DeleteUserKey(key_ + below);
    }
    const std::string& Key() const { return key_; }

private:
    static inline int counter_ = 0;
    std::string key_;
};

TEST(WindowsShell, TextValuesKeepChineseAndAKeyWithSubkeysIsNeverDeleted)
{
    ScratchKey scratch;
    const std::string key = scratch.Key();
    // Three answers are told apart: nullopt for no such key, false for a key holding something,
    // true for an empty one.
    EXPECT_EQ(UserKeyIsEmpty(key), std::nullopt);
    EXPECT_FALSE(DeleteUserKey(key));
    EXPECT_EQ(LastError().code, ErrorCode::NotFound);

    ASSERT_TRUE(SetUserText(key + "\\a\\b", "名字", "Zubri压缩打包 \"%1\""));   // makes the keys on the way
    EXPECT_EQ(UserText(key + "\\a\\b", "名字"), "Zubri压缩打包 \"%1\"");
    // An empty name addresses the key's default value.
    ASSERT_TRUE(SetUserText(key + "\\a", "", "默认"));
    EXPECT_EQ(UserText(key + "\\a", ""), "默认");
    EXPECT_EQ(UserText(key + "\\a", "missing"), std::nullopt);

    EXPECT_EQ(UserKeyIsEmpty(key), false);   // a subkey
    // The refusal must come before anything is removed, so the value two levels down is read back
    // afterwards.
    EXPECT_FALSE(DeleteUserKey(key + "\\a"));
    EXPECT_EQ(UserText(key + "\\a\\b", "名字"), "Zubri压缩打包 \"%1\"");

    ASSERT_TRUE(SetUserText(key + "\\a\\b", "other", "x"));
    EXPECT_TRUE(DeleteUserValue(key + "\\a\\b", "名字"));
    EXPECT_EQ(UserText(key + "\\a\\b", "other"), "x");
    // Deleting a value that is already gone reports false, though the key still exists and holds
    // "other".
    EXPECT_FALSE(DeleteUserValue(key + "\\a\\b", "名字"));
    EXPECT_TRUE(DeleteUserValue(key + "\\a\\b", "other"));
    EXPECT_EQ(UserKeyIsEmpty(key + "\\a\\b"), true);

    // From the bottom up: "a" can go only after "b", its one subkey. Values do not block a
    // deletion, subkeys do.
    EXPECT_TRUE(DeleteUserKey(key + "\\a\\b"));
    EXPECT_TRUE(DeleteUserKey(key + "\\a"));   // its default value goes with it
    EXPECT_EQ(UserKeyIsEmpty(key), true);
}

TEST(WindowsShell, FoldersOfTheUserAndOfTheProgram)
{
    const std::string programs = UserFolderPath(UserFolder::StartMenuPrograms);
    const std::string local = UserFolderPath(UserFolder::LocalAppData);
    EXPECT_TRUE(IsFolder(programs)) << programs;
    EXPECT_TRUE(IsFolder(local)) << local;
    EXPECT_NE(programs.back(), '\\');
    EXPECT_NE(programs.find("Start Menu\\Programs"), std::string::npos) << programs;

    const std::string program = RunningProgramPath();
    EXPECT_TRUE(PathExists(program)) << program;
    // The part after the last backslash; it has to match the name this test program is built
    // under.
    EXPECT_EQ(program.substr(program.find_last_of('\\') + 1), "windows_shell_tests.exe");
}

TEST(WindowsShell, OnlyAnEmptyFolderIsRemoved)
{
    // The random number keeps a folder left by an earlier run from failing the test, as
    // create_directory returns false for one that exists.
    const std::string folder = SystemTempFolder() + "\\zubri-shell-" + std::to_string(std::random_device{}());
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
    const std::string file = folder + "\\我的.zub";
    ASSERT_TRUE(CreateNew(file).file.IsOpen());
    EXPECT_FALSE(RemoveEmptyFolder(folder));
    // Read directly after the refused call, before another platform call can set a new error.
    EXPECT_EQ(LastError().code, ErrorCode::NotEmpty);
    EXPECT_TRUE(PathExists(file));
    DeleteFile(file);
    EXPECT_TRUE(RemoveEmptyFolder(folder));
    EXPECT_FALSE(PathExists(folder));
}

// Paths compare as Windows compares them, so the Remover recognises its installation however the path
// to it was written.
TEST(WindowsShell, PathsCompareAsWindowsComparesThem)
{
    const std::string temp = SystemTempFolder();
    const std::string folder = temp + "\\Zubri压缩Зубри";
    // True only if something was created, so the folder must not be there beforehand; the last
    // line of the test removes it.
    ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::u8path(folder + "\\sub")));
    struct Case {
        std::string a, b;
        bool same;
    };
    // The false cases are near misses: a sibling sharing the whole path as its prefix, a child and
    // the parent. A comparison by prefix would wrongly accept them.
    const Case cases[] = {
        {folder, folder, true},
        {folder, temp + "\\zubri压缩зубри", true},   // case, beyond ASCII too
        {folder, folder + "\\", true},
        {folder, folder + "\\sub\\..", true},
        {folder, temp + "/Zubri压缩Зубри/.", true},
        {"C:\\Nowhere\\Zubri", "c:\\nowhere\\zubri\\", true},   // paths that do not exist compare as well
        {folder, folder + "2", false},
        {folder, folder + "\\sub", false},
        {folder, temp, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " | " << c.b;
    std::filesystem::remove_all(std::filesystem::u8path(folder));
}

TEST(WindowsShell, AFileMovedToTheTemporaryFolderGetsANameOfItsOwn)
{
    const std::string folder = SystemTempFolder() + "\\zubri-move-" + std::to_string(std::random_device{}());
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
    const std::string file = folder + "\\Remover.exe";
    ASSERT_TRUE(CreateNew(file).file.IsOpen());
    const std::string first = MoveToTemporaryFolder(file);
    // An empty string means the move failed, and the checks below need a real path.
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(PathExists(first));
    EXPECT_EQ(first.substr(0, first.find_last_of('\\')), SystemTempFolder());
    // The old name stays at the end, so whatever makes the new one unique goes in front of it.
    EXPECT_TRUE(first.ends_with("Remover.exe")) << first;

    // The same path is filled again while the first moved file still exists, so a fixed target
    // name would collide here.
    ASSERT_TRUE(CreateNew(file).file.IsOpen());
    const std::string second = MoveToTemporaryFolder(file);
    EXPECT_NE(second, first);
    EXPECT_TRUE(PathExists(first));
    EXPECT_TRUE(PathExists(second));
    EXPECT_EQ(MoveToTemporaryFolder(file), "");   // gone already
    // Both files now lie outside the test's folder, so removing that folder would not take them
    // along.
    DeleteFile(first);
    DeleteFile(second);
    EXPECT_TRUE(RemoveEmptyFolder(folder));
}

} // namespace
} // namespace zubri::platform
