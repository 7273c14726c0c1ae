// The Windows removal against a fake system: a registry and a file tree in memory that refuse what Windows
// refuses (a key with subkeys, a folder that is not empty, a running program's file).
#include "remover/WindowsRemoval.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace zubri::remover;

namespace {

constexpr const char* kProgramFolder = "C:\\Users\\用户\\AppData\\Local\\Programs\\Zubri";
constexpr const char* kMadeFolder = "C:\\Users\\用户\\AppData\\Local\\Programs";   // made by the installer
constexpr const char* kUninstallParent = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";   // made by the installer
constexpr const char* kStartMenu = "C:\\Users\\用户\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";

std::string Key(const std::string& below) { return std::string(kClassesKey) + "\\" + below; }

class FakeWindows final : public WindowsRemovalCalls {
public:
    std::set<std::string> files;
    std::set<std::string> folders;
    std::set<std::string> inUse;                                    // files a running program holds
    std::map<std::string, std::map<std::string, std::string>> keys;   // key -> its values
    std::vector<std::string> log;                                    // the registry changes and notices, in order

    void DeleteFile(const std::string& path) override {
        if (!inUse.contains(path)) files.erase(path);
    }
    bool FileExists(const std::string& path) override { return files.contains(path); }
    void RemoveEmptyFolder(const std::string& path) override {
        if (!HasChildren(files, path) && !HasChildren(folders, path)) folders.erase(path);
    }
    void DeleteKey(const std::string& key) override {
        if (keys.contains(key) && !HasChildren(keys, key)) {
            keys.erase(key);
            log.push_back("delete " + key);
        }
    }
    void DeleteValue(const std::string& key, const std::string& name) override {
        if (keys.contains(key) && keys[key].erase(name) > 0) log.push_back("delete " + key + " : " + name);
    }
    bool KeyIsEmpty(const std::string& key) override {
        return keys.contains(key) && keys[key].empty() && !HasChildren(keys, key);
    }
    void SetText(const std::string& key, const std::string& name, const std::string& text) override {
        keys[key][name] = text;
    }
    void NotifyAssociationsChanged() override { log.push_back("notify"); }

    void AddFile(const std::string& path) {
        files.insert(path);
        folders.insert(path.substr(0, path.find_last_of('\\')));
    }

private:
    template <typename Container>
    static bool HasChildren(const Container& container, const std::string& parent) {
        for (const auto& entry : container) {
            const std::string& name = Name(entry);
            if (name.size() > parent.size() + 1 && name.compare(0, parent.size(), parent) == 0 && name[parent.size()] == '\\')
                return true;
        }
        return false;
    }
    static const std::string& Name(const std::string& entry) { return entry; }
    template <typename Value>
    static const std::string& Name(const std::pair<const std::string, Value>& entry) { return entry.first; }
};

// What the installer leaves: the program folder, the shortcuts, the association, the uninstall entry and
// the Unpacker's emulation value.
void Install(FakeWindows& system) {
    const std::string program = kProgramFolder;
    for (const char* file : {"Packer.exe", "Unpacker.exe", "Remover.exe", "zub.exe", "gg.htm", "zub.ico"})
        system.AddFile(program + "\\" + file);
    const std::string menu = std::string(kStartMenu) + "\\Zubri压缩打包";
    for (const char* shortcut : {"压缩.lnk", "解压.lnk", "卸载.lnk"}) system.AddFile(menu + "\\" + shortcut);
    system.folders.insert(kStartMenu);
    system.folders.insert(kMadeFolder);
    system.keys[Key(".zub")][""] = "zubfile";
    system.keys[Key("zubfile")][""] = "Zubri压缩包";
    system.keys[Key("zubfile\\DefaultIcon")][""] = program + "\\zub.ico";
    system.keys[Key("zubfile\\shell")];
    system.keys[Key("zubfile\\shell\\open")];
    system.keys[Key("zubfile\\shell\\open\\command")][""] = "\"" + program + "\\Unpacker.exe\" \"%1\"";
    system.keys[kUninstallParent];
    system.keys[kUninstallKey]["UninstallString"] = "\"" + program + "\\Remover.exe\"";
    system.keys[kBrowserEmulationKey]["Unpacker.exe"] = "11001";
}

std::string Program(const char* file) { return std::string(kProgramFolder) + "\\" + file; }

const WindowsInstallPaths kPaths{kProgramFolder, kStartMenu, {kMadeFolder}, {kUninstallParent}};

} // namespace

TEST(WindowsRemoval, RemovesWhatTheInstallerMadeAndLeavesTheRunningRemoverToTheNextLogon) {
    FakeWindows system;
    Install(system);
    system.inUse.insert(Program("Remover.exe"));
    // Others' entries: an association of another type, another program's emulation value.
    system.keys[Key(".txt")][""] = "txtfile";
    system.keys[kBrowserEmulationKey]["Other.exe"] = "11000";
    system.keys[std::string(kUninstallParent) + "\\Other"]["DisplayName"] = "Other";

    RunWindowsRemoval(ListWindowsRemovalSteps(kPaths), system);

    EXPECT_EQ(system.files, std::set<std::string>{Program("Remover.exe")});
    EXPECT_EQ(system.folders, (std::set<std::string>{kStartMenu, kProgramFolder, kMadeFolder}));
    const std::map<std::string, std::string> emulation{{"Other.exe", "11000"}};
    const std::string cleanup = std::string("cmd.exe /d /c del /f /q \"") + kProgramFolder +
                                "\\Remover.exe\" & rmdir \"" + kProgramFolder + "\" & rmdir \"" + kMadeFolder + "\"";
    const std::map<std::string, std::map<std::string, std::string>> left{
        {Key(".txt"), {{"", "txtfile"}}},
        {kBrowserEmulationKey, emulation},
        {kRunOnceKey, {{kLogonCleanupValue, cleanup}}},
        {std::string(kUninstallParent) + "\\Other", {{"DisplayName", "Other"}}},
        {kUninstallParent, {}},
    };
    EXPECT_EQ(system.keys, left);
    // The shell hears of the change once the association is gone, every key after the keys below it.
    const std::vector<std::string> expectedLog{
        "delete " + Key(".zub"),
        "delete " + Key("zubfile\\DefaultIcon"),
        "delete " + Key("zubfile\\shell\\open\\command"),
        "delete " + Key("zubfile\\shell\\open"),
        "delete " + Key("zubfile\\shell"),
        "delete " + Key("zubfile"),
        "notify",
        "delete " + std::string(kUninstallKey),
        "delete " + std::string(kBrowserEmulationKey) + " : Unpacker.exe",
    };
    EXPECT_EQ(system.log, expectedLog);
}

TEST(WindowsRemoval, TheUsersOwnFilesAndKeysStayAndSoDoTheirFolders) {
    FakeWindows system;
    Install(system);
    system.AddFile(Program("我的.zub"));
    system.AddFile(std::string(kStartMenu) + "\\Zubri压缩打包\\说明.txt");
    // Explorer's list of programs that opened .zub files hangs below the extension's key.
    system.keys[Key(".zub\\OpenWithProgids")]["zubfile"] = "";

    RunWindowsRemoval(ListWindowsRemovalSteps(kPaths), system);

    EXPECT_EQ(system.files, (std::set<std::string>{Program("我的.zub"),
                                                   std::string(kStartMenu) + "\\Zubri压缩打包\\说明.txt"}));
    EXPECT_TRUE(system.folders.contains(kProgramFolder));
    EXPECT_TRUE(system.folders.contains(kMadeFolder));
    EXPECT_TRUE(system.keys.contains(Key(".zub")));
    EXPECT_FALSE(system.keys.contains(Key("zubfile")));
    // The Remover's file went (it did not run from the folder), so no logon entry was needed.
    EXPECT_FALSE(system.keys.contains(kRunOnceKey));
}

TEST(WindowsRemoval, AWholeRemovalLeavesNothingAndASecondRunFindsNothing) {
    FakeWindows system;
    Install(system);

    const auto steps = ListWindowsRemovalSteps(kPaths);
    RunWindowsRemoval(steps, system);
    EXPECT_TRUE(system.files.empty());
    EXPECT_EQ(system.folders, std::set<std::string>{kStartMenu});
    EXPECT_TRUE(system.keys.empty());

    system.log.clear();
    RunWindowsRemoval(steps, system);
    EXPECT_EQ(system.log, std::vector<std::string>{"notify"});
    EXPECT_EQ(system.folders, std::set<std::string>{kStartMenu});
}

TEST(WindowsRemoval, UnknownFoldersLeaveOutTheirStepsButNotTheRegistry) {
    const auto steps = ListWindowsRemovalSteps({});
    for (const WindowsRemovalStep& step : steps) {
        EXPECT_NE(step.action, WindowsRemovalAction::DeleteFile) << step.target;
        EXPECT_NE(step.action, WindowsRemovalAction::DeleteOwnFiles) << step.target;
    }
    FakeWindows system;
    Install(system);
    RunWindowsRemoval(steps, system);
    // Without the installation's records, the keys made on the way are not known and stay.
    EXPECT_EQ(system.keys.size(), 1u);
    EXPECT_TRUE(system.keys.contains(kUninstallParent));
    EXPECT_EQ(system.files.size(), 9u);
}

TEST(WindowsRemoval, TheRecordsOfMadeFoldersAndKeysNameEachFollowedByABar) {
    using Folders = std::vector<std::string>;
    const std::pair<std::string, Folders> cases[] = {
        {"", {}},
        {"C:\\a\\b|", {"C:\\a\\b"}},
        {"C:\\a\\b|C:\\a|", {"C:\\a\\b", "C:\\a"}},
        {"|C:\\a||", {"C:\\a"}},
        {"C:\\a|C:\\cut", {"C:\\a"}},   // a record cut short names only whole entries
    };
    for (const auto& [record, folders] : cases) EXPECT_EQ(ParseMadeRecord(record), folders) << record;
}

// A program still open keeps its file: it joins the Remover's in the logon entry. A folder name holding '%'
// is left out of that command, which cmd.exe would expand.
TEST(WindowsRemoval, FilesInUseGoAtTheNextLogonAndNoPercentReachesTheCommand) {
    FakeWindows system;
    Install(system);
    system.inUse.insert(Program("Remover.exe"));
    system.inUse.insert(Program("Packer.exe"));

    RunWindowsRemoval(ListWindowsRemovalSteps(kPaths), system);

    EXPECT_EQ(system.files, (std::set<std::string>{Program("Packer.exe"), Program("Remover.exe")}));
    const std::string expected = std::string("cmd.exe /d /c del /f /q \"") + Program("Packer.exe") +
                                 "\" & del /f /q \"" + Program("Remover.exe") + "\" & rmdir \"" + kProgramFolder +
                                 "\" & rmdir \"" + kMadeFolder + "\"";
    EXPECT_EQ(system.keys[kRunOnceKey][kLogonCleanupValue], expected);

    EXPECT_EQ(LogonCleanupCommand({"C:\\%windir%\\Remover.exe", "C:\\P\\Remover.exe"}, {"C:\\%windir%", "C:\\P"}),
              "cmd.exe /d /c del /f /q \"C:\\P\\Remover.exe\" & rmdir \"C:\\P\"");
}
