// The Windows removal against a fake system: a registry and a file tree in memory that refuse what Windows
// refuses (a key with subkeys, a folder that is not empty, deleting a running program's file).
#include "remover/WindowsRemoval.h"

#include <gtest/gtest.h>

#include <cctype>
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
constexpr const char* kTemp = "C:\\Users\\用户\\AppData\\Local\\Temp";

std::string Key(const std::string& below) { return std::string(kClassesKey) + "\\" + below; }

class FakeWindows final : public WindowsRemovalCalls {
public:
    std::set<std::string> files;
    std::set<std::string> folders;
    std::set<std::string> inUse;                                    // files a running program holds
    std::map<std::string, std::map<std::string, std::string>> keys;   // key -> its values
    std::vector<std::string> log;                                    // the registry changes and notices, in order
    bool canMoveAside = true;   // false: the temporary folder is on another volume
    int moved = 0;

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
    // Windows compares paths without regard to case; enough of that for these ASCII and CJK paths.
    bool SamePath(const std::string& a, const std::string& b) override { return Comparable(a) == Comparable(b); }
    std::string MoveAside(const std::string& path) override {
        if (!canMoveAside || !files.contains(path)) return {};
        const std::string movedPath = std::string(kTemp) + "\\zubri-removed-" + std::to_string(++moved) + "-" +
                                      path.substr(path.find_last_of('\\') + 1);
        files.erase(path);
        files.insert(movedPath);
        if (inUse.erase(path) > 0) inUse.insert(movedPath);
        return movedPath;
    }

    void AddFile(const std::string& path) {
        files.insert(path);
        folders.insert(path.substr(0, path.find_last_of('\\')));
    }

private:
    static std::string Comparable(std::string path) {
        for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (path.size() > 3 && path.back() == '\\') path.pop_back();
        return path;
    }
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

// The keys above the verbs that a user's classes lack until the installer makes them, deepest first.
const std::vector<std::string> kMadeVerbParents{
    Key("SystemFileAssociations\\.zub\\shell"), Key("*\\shell"), Key("Directory\\shell"),
    Key("SystemFileAssociations\\.zub"), Key("SystemFileAssociations"), Key("*"), Key("Directory"),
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
    system.folders.insert(kTemp);
    system.keys[Key(".zub")][""] = "zubfile";
    system.keys[Key("zubfile")][""] = "Zubri压缩包";
    system.keys[Key("zubfile\\DefaultIcon")][""] = program + "\\zub.ico";
    system.keys[Key("zubfile\\shell")];
    system.keys[Key("zubfile\\shell\\open")];
    system.keys[Key("zubfile\\shell\\open\\command")][""] = "\"" + program + "\\Unpacker.exe\" \"%1\"";
    system.keys[kUninstallParent];
    system.keys[kUninstallKey]["UninstallString"] = "\"" + program + "\\Remover.exe\"";
    system.keys[kUninstallKey]["InstallLocation"] = program;
    // Explorer's verbs, and the keys above them that the installer made.
    const std::pair<const char*, std::string> verbs[] = {
        {kExtractHereVerbKey, "\"" + program + "\\Unpacker.exe\" \"%1\""},
        {kExtractToNewFolderVerbKey, "\"" + program + "\\Unpacker.exe\" --new-folder \"%1\""},
        {kCompressFileVerbKey, "\"" + program + "\\Packer.exe\" \"%1\""},
        {kCompressFolderVerbKey, "\"" + program + "\\Packer.exe\" \"%1\""},
    };
    for (const auto& [verb, command] : verbs) {
        system.keys[Key(verb)][""] = "verb";
        system.keys[Key(verb) + "\\command"][""] = command;
    }
    for (const std::string& made : kMadeVerbParents) system.keys[made];
    system.keys[kBrowserEmulationKey]["Unpacker.exe"] = "11001";
}

std::string Program(const char* file) { return std::string(kProgramFolder) + "\\" + file; }

std::vector<std::string> MadeKeys() {
    std::vector<std::string> made = kMadeVerbParents;
    made.push_back(kUninstallParent);
    return made;
}

const WindowsInstallPaths kPaths{kProgramFolder, kProgramFolder, kStartMenu, {kMadeFolder}, MadeKeys()};

std::string Moved(int number, const char* file) {
    return std::string(kTemp) + "\\zubri-removed-" + std::to_string(number) + "-" + file;
}
std::string DeleteCommand(const std::string& path) { return "cmd.exe /d /c del /f /q \"" + path + "\""; }

} // namespace

// The running Remover cannot delete its own file: it moves it out into the temporary folder and leaves
// its deletion to the next logon, so the program folder and the folders above it go at once and nothing
// pending names them (installing again before that logon stays whole).
TEST(WindowsRemoval, RemovesWhatTheInstallerMadeAndMovesTheRunningRemoverOutForTheNextLogon) {
    FakeWindows system;
    Install(system);
    system.inUse.insert(Program("Remover.exe"));
    // Others' entries: an association of another type, another program's emulation value.
    system.keys[Key(".txt")][""] = "txtfile";
    system.keys[kBrowserEmulationKey]["Other.exe"] = "11000";
    system.keys[std::string(kUninstallParent) + "\\Other"]["DisplayName"] = "Other";

    RunWindowsRemoval(ListWindowsRemovalSteps(kPaths), system);

    EXPECT_EQ(system.files, std::set<std::string>{Moved(1, "Remover.exe")});
    EXPECT_EQ(system.folders, (std::set<std::string>{kStartMenu, kTemp}));
    const std::map<std::string, std::string> emulation{{"Other.exe", "11000"}};
    const std::map<std::string, std::map<std::string, std::string>> left{
        {Key(".txt"), {{"", "txtfile"}}},
        {kBrowserEmulationKey, emulation},
        {kRunOnceKey, {{"ZubriRemover zubri-removed-1-Remover.exe", DeleteCommand(Moved(1, "Remover.exe"))}}},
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
        "delete " + Key("SystemFileAssociations\\.zub\\shell\\ZubriExtractHere\\command"),
        "delete " + Key("SystemFileAssociations\\.zub\\shell\\ZubriExtractHere"),
        "delete " + Key("SystemFileAssociations\\.zub\\shell\\ZubriExtractToNewFolder\\command"),
        "delete " + Key("SystemFileAssociations\\.zub\\shell\\ZubriExtractToNewFolder"),
        "delete " + Key("*\\shell\\ZubriCompress\\command"),
        "delete " + Key("*\\shell\\ZubriCompress"),
        "delete " + Key("Directory\\shell\\ZubriCompress\\command"),
        "delete " + Key("Directory\\shell\\ZubriCompress"),
        "notify",
        "delete " + std::string(kUninstallKey),
        "delete " + std::string(kBrowserEmulationKey) + " : Unpacker.exe",
        "delete " + Key("SystemFileAssociations\\.zub\\shell"),
        "delete " + Key("*\\shell"),
        "delete " + Key("Directory\\shell"),
        "delete " + Key("SystemFileAssociations\\.zub"),
        "delete " + Key("SystemFileAssociations"),
        "delete " + Key("*"),
        "delete " + Key("Directory"),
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
    EXPECT_EQ(system.folders, (std::set<std::string>{kStartMenu, kTemp}));
    EXPECT_TRUE(system.keys.empty());

    system.log.clear();
    RunWindowsRemoval(steps, system);
    EXPECT_EQ(system.log, std::vector<std::string>{"notify"});
    EXPECT_EQ(system.folders, (std::set<std::string>{kStartMenu, kTemp}));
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
    std::set<std::string> left;
    for (const auto& [key, values] : system.keys) left.insert(key);
    const std::vector<std::string> made = MadeKeys();
    EXPECT_EQ(left, std::set<std::string>(made.begin(), made.end()));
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

// A program still open keeps its file: it is moved out like the Remover's, each with a logon value of its
// own. Where nothing can be moved out (a temporary folder on another volume), the files stay and one
// value deletes them and then the folders; a folder name holding '%' is left out of that command, which
// cmd.exe would expand.
TEST(WindowsRemoval, FilesInUseGoAtTheNextLogonAndNoPercentReachesTheCommand) {
    FakeWindows system;
    Install(system);
    system.inUse.insert(Program("Remover.exe"));
    system.inUse.insert(Program("Packer.exe"));
    RunWindowsRemoval(ListWindowsRemovalSteps(kPaths), system);
    EXPECT_EQ(system.files, (std::set<std::string>{Moved(1, "Packer.exe"), Moved(2, "Remover.exe")}));
    const std::map<std::string, std::string> logon{
        {"ZubriRemover zubri-removed-1-Packer.exe", DeleteCommand(Moved(1, "Packer.exe"))},
        {"ZubriRemover zubri-removed-2-Remover.exe", DeleteCommand(Moved(2, "Remover.exe"))},
    };
    EXPECT_EQ(system.keys[kRunOnceKey], logon);
    EXPECT_FALSE(system.folders.contains(kProgramFolder));

    FakeWindows unmovable;
    Install(unmovable);
    unmovable.canMoveAside = false;
    unmovable.inUse.insert(Program("Remover.exe"));
    unmovable.inUse.insert(Program("Packer.exe"));
    RunWindowsRemoval(ListWindowsRemovalSteps(kPaths), unmovable);
    EXPECT_EQ(unmovable.files, (std::set<std::string>{Program("Packer.exe"), Program("Remover.exe")}));
    const std::string expected = std::string("cmd.exe /d /c del /f /q \"") + Program("Packer.exe") +
                                 "\" & del /f /q \"" + Program("Remover.exe") + "\" & rmdir \"" + kProgramFolder +
                                 "\" & rmdir \"" + kMadeFolder + "\"";
    EXPECT_EQ(unmovable.keys[kRunOnceKey], (std::map<std::string, std::string>{{kLogonCleanupValue, expected}}));

    EXPECT_EQ(LogonCleanupCommand({"C:\\%windir%\\Remover.exe", "C:\\P\\Remover.exe"}, {"C:\\%windir%", "C:\\P"}),
              "cmd.exe /d /c del /f /q \"C:\\P\\Remover.exe\" & rmdir \"C:\\P\"");
}

// Only the installed Remover removes: a copy in another folder (beside the user's own files of the same
// names), or one left when the uninstall entry is gone, is told so.
TEST(WindowsRemoval, OnlyTheRemoverInTheFolderTheUninstallEntryNamesActs) {
    struct Case {
        const char* programFolder;
        const char* installLocation;
        InstallationCheck expected;
    };
    const std::string upper = "C:\\USERS\\用户\\APPDATA\\LOCAL\\PROGRAMS\\ZUBRI\\";
    const Case cases[] = {
        {kProgramFolder, kProgramFolder, InstallationCheck::Ours},
        {kProgramFolder, upper.c_str(), InstallationCheck::Ours},   // as Windows compares: case, a trailing "\"
        {"C:\\Users\\用户\\Downloads", kProgramFolder, InstallationCheck::InstalledElsewhere},
        {"C:\\Users\\用户\\AppData\\Local\\Programs\\Zubri2", kProgramFolder,
         InstallationCheck::InstalledElsewhere},
        {"", kProgramFolder, InstallationCheck::InstalledElsewhere},
        {kProgramFolder, "", InstallationCheck::NotInstalled},
    };
    FakeWindows system;
    for (const Case& c : cases) {
        const WindowsInstallPaths paths{c.programFolder, c.installLocation, kStartMenu, {}, {}};
        EXPECT_EQ(CheckInstallation(paths, system), c.expected) << c.programFolder << " | " << c.installLocation;
    }
}

// The records of made folders and keys sit in the user's registry, where anyone can edit them: only the
// folders above the program folder and the keys above the installer's own are taken from them, so an
// empty folder or key of the user's named there stays.
TEST(WindowsRemoval, RecordsNamingPlacesTheInstallerCannotHaveMadeArePassedOver) {
    FakeWindows system;
    Install(system);
    const std::string project = "C:\\Users\\用户\\Documents\\EmptyProject";
    system.folders.insert(project);
    system.keys["Software\\UserEmptyKey"];
    WindowsInstallPaths recorded = kPaths;
    recorded.madeFolders = {project, std::string(kProgramFolder) + "\\..\\..\\..\\Documents\\EmptyProject",
                            "c:\\users\\用户\\appdata\\local\\programs\\", "C:\\"};
    recorded.madeKeys = {"Software\\UserEmptyKey", "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL",
                         Key("*\\shell"), Key("*")};

    const WindowsInstallPaths known = WithinKnownPlaces(recorded, system);
    EXPECT_EQ(known.madeFolders, std::vector<std::string>{kMadeFolder});
    EXPECT_EQ(known.madeKeys, (std::vector<std::string>{kUninstallParent, Key("*\\shell"), Key("*")}));

    RunWindowsRemoval(ListWindowsRemovalSteps(known), system);
    EXPECT_TRUE(system.folders.contains(project));
    EXPECT_FALSE(system.folders.contains(kMadeFolder));
    EXPECT_TRUE(system.keys.contains("Software\\UserEmptyKey"));
    EXPECT_FALSE(system.keys.contains(Key("*")));
}
