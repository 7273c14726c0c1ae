// What the Remover removes on Windows, in order, and carrying it out through an interface to the system,
// so the same logic runs against the real registry and files (WindowsRemovalCalls.cpp, Windows only) and
// against a fake in the tests. Plain C++.
//
// The installer (packaging/windows/ZubriSetup.nsi) installs for one user without administrator rights, so
// everything here is the user's: the program folder below the user's local application data, the user's
// start menu, and keys below HKEY_CURRENT_USER. Only fixed names are removed: single files, folders and
// keys that are empty, one value of a shared key. Nothing goes recursively or by pattern, so whatever the
// user put into the program folder stays, and so does the folder.
#pragma once

#include <string>
#include <vector>

namespace zubri::remover {

// Names the installer and the Remover share (keys below HKEY_CURRENT_USER, "\" between components).
inline constexpr const char* kStartMenuFolderName = "Zubri压缩打包";
inline constexpr const char* kClassesKey = "Software\\Classes";
inline constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zubri";
// Values of the uninstall entry, records of what the installer made on its way: the folders above the
// program folder, and the keys (above the uninstall entry and the emulation value) that were missing,
// deepest first, each followed by "|" (a character no Windows path or key name holds).
inline constexpr const char* kMadeFoldersValue = "MadeFolders";
inline constexpr const char* kMadeKeysValue = "MadeKeys";
inline constexpr const char* kBrowserEmulationKey =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr const char* kUnpackerProgram = "Unpacker.exe";
inline constexpr const char* kRemoverProgram = "Remover.exe";
// Runs once at the user's next logon, then Windows deletes the value itself.
inline constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr const char* kLogonCleanupValue = "ZubriRemover";

struct WindowsInstallPaths {
    std::string programFolder;       // the running Remover's folder, without a trailing "\"; empty when unknown
    std::string startMenuPrograms;   // the user's start menu "Programs" folder; empty when unknown
    std::vector<std::string> madeFolders;   // folders the installer made above the program folder, deepest first
    std::vector<std::string> madeKeys;      // keys the installer made on the way to its own, deepest first
};

// The folders or keys of one of the uninstall entry's records.
std::vector<std::string> ParseMadeRecord(const std::string& record);

enum class WindowsRemovalAction {
    DeleteFile,                  // one file
    RemoveEmptyFolder,           // only an empty folder goes
    DeleteKey,                   // one key, only without subkeys
    DeleteValue,                 // one value of a key others share
    DeleteKeyIfEmpty,            // a shared key, only when no value and no subkey is left in it
    NotifyAssociationsChanged,   // the shell shows .zub files without our icon and open action
    DeleteOwnFiles,              // the Remover's file, then its folders when empty; at the next logon when in use
};

struct WindowsRemovalStep {
    WindowsRemovalAction action;
    std::string target;   // a path (DeleteOwnFiles: the Remover's file), or a key below HKEY_CURRENT_USER
    std::string name;     // DeleteValue: the value's name
    std::vector<std::string> folders;   // DeleteOwnFiles: the program folder, then the folders the installer made

    friend bool operator==(const WindowsRemovalStep&, const WindowsRemovalStep&) = default;
};

// The steps in the order they run: the three shortcuts and their start-menu folder, the program files,
// the .zub association and the shell's notice, the uninstall entry, the Unpacker's browser emulation
// value, the keys the installer made on the way to those when they are empty, and last the Remover's own file, the program folder and the folders the installer made above it,
// when empty. Steps below a folder that could not be
// determined are left out.
std::vector<WindowsRemovalStep> ListWindowsRemovalSteps(const WindowsInstallPaths& paths);

// What the removal needs of the system. Every call's failure is the caller's to ignore.
class WindowsRemovalCalls {
public:
    virtual ~WindowsRemovalCalls() = default;
    virtual void DeleteFile(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual void RemoveEmptyFolder(const std::string& path) = 0;
    virtual void DeleteKey(const std::string& key) = 0;
    virtual void DeleteValue(const std::string& key, const std::string& name) = 0;
    virtual bool KeyIsEmpty(const std::string& key) = 0;   // false also when the key is missing
    virtual void SetText(const std::string& key, const std::string& name, const std::string& text) = 0;
    virtual void NotifyAssociationsChanged() = 0;
};

// Carries out every step in order. A missing file or key, a folder that is not empty or a key that still
// has subkeys never stops the removal. Files Windows does not let go of while a program runs (the
// Remover's own, a Packer left open) are left to a command that the user's next logon runs once (the
// per-user stand-in for delete-at-restart, which needs administrator rights): it deletes those files and
// then the program folder and the folders the installer made, when empty.
void RunWindowsRemoval(const std::vector<WindowsRemovalStep>& steps, WindowsRemovalCalls& calls);

// The command of that logon entry: cmd.exe deleting the files and then removing the folders, when empty.
// A path holding '%' is left out (cmd.exe would expand it).
std::string LogonCleanupCommand(const std::vector<std::string>& files, const std::vector<std::string>& folders);

// Windows only (WindowsRemovalCalls.cpp): the paths of the running Remover's installation, and carrying
// out the steps on this system through the platform layer.
WindowsInstallPaths LocateWindowsInstallation();
void RunWindowsRemoval(const std::vector<WindowsRemovalStep>& steps);

} // namespace zubri::remover
