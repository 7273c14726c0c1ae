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
// The uninstall entry's value naming the program folder: the Remover acts only from that folder.
inline constexpr const char* kInstallLocationValue = "InstallLocation";
// Values of the uninstall entry, records of what the installer made on its way: the folders above the
// program folder, and the keys (above the uninstall entry and the emulation value) that were missing,
// deepest first, each followed by "|" (a character no Windows path or key name holds).
inline constexpr const char* kMadeFoldersValue = "MadeFolders";
inline constexpr const char* kMadeKeysValue = "MadeKeys";
inline constexpr const char* kBrowserEmulationKey =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr const char* kUnpackerProgram = "Unpacker.exe";
inline constexpr const char* kRemoverProgram = "Remover.exe";
// Explorer's context-menu verbs (the classic menu), each key below kClassesKey with its "command" subkey:
// the two extractions on .zub files, whatever program opens them, and packing on files and on folders.
inline constexpr const char* kExtractHereVerbKey = "SystemFileAssociations\\.zub\\shell\\ZubriExtractHere";
inline constexpr const char* kExtractToNewFolderVerbKey =
    "SystemFileAssociations\\.zub\\shell\\ZubriExtractToNewFolder";
inline constexpr const char* kCompressFileVerbKey = "*\\shell\\ZubriCompress";
inline constexpr const char* kCompressFolderVerbKey = "Directory\\shell\\ZubriCompress";
// Values in this key run once at the user's next logon, then Windows deletes them. Each holds a command
// line of at most 260 characters.
inline constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// The value naming files left in the program folder itself (when they could not be moved out of it);
// the installer defuses it when it installs into that folder again.
inline constexpr const char* kLogonCleanupValue = "ZubriRemover";

struct WindowsInstallPaths {
    std::string programFolder;       // the running Remover's folder, without a trailing "\"; empty when unknown
    std::string installLocation;     // the folder the uninstall entry names; empty without an entry
    std::string startMenuPrograms;   // the user's start menu "Programs" folder; empty when unknown
    std::vector<std::string> madeFolders;   // folders the installer made above the program folder, deepest first
    std::vector<std::string> madeKeys;      // keys the installer made on the way to its own, deepest first
};

class WindowsRemovalCalls;

// Whether this Remover may remove anything: only when its own folder is the installation the uninstall
// entry names. A copy elsewhere (beside the user's own files of the same names), or a Remover left over
// after an uninstall, changes nothing.
enum class InstallationCheck {
    Ours,                 // the Remover runs from the installed program folder
    NotInstalled,         // no uninstall entry (never installed, or already removed)
    InstalledElsewhere,   // the entry names another folder
};
InstallationCheck CheckInstallation(const WindowsInstallPaths& paths, WindowsRemovalCalls& calls);

// The paths with the records of made folders and keys narrowed to the places the installer can have
// made: folders above the program folder, keys above the installer's own. A record edited to name
// anything else is passed over. The folders and keys kept are spelt as the installer's own paths are.
WindowsInstallPaths WithinKnownPlaces(const WindowsInstallPaths& paths, WindowsRemovalCalls& calls);

// The folders or keys of one of the uninstall entry's records.
std::vector<std::string> ParseMadeRecord(const std::string& record);

enum class WindowsRemovalAction {
    DeleteFile,                  // one file
    RemoveEmptyFolder,           // only an empty folder goes
    DeleteKey,                   // one key, only without subkeys
    DeleteValue,                 // one value of a key others share
    DeleteKeyIfEmpty,            // a shared key, only when no value and no subkey is left in it
    NotifyAssociationsChanged,   // the shell shows .zub files without our icon and open action
    DeleteOwnFiles,              // the Remover's file, then its folders when empty (see RunWindowsRemoval)
};

struct WindowsRemovalStep {
    WindowsRemovalAction action;
    std::string target;   // a path (DeleteOwnFiles: the Remover's file), or a key below HKEY_CURRENT_USER
    std::string name;     // DeleteValue: the value's name
    std::vector<std::string> folders;   // DeleteOwnFiles: the program folder, then the folders the installer made

    friend bool operator==(const WindowsRemovalStep&, const WindowsRemovalStep&) = default;
};

// The steps in the order they run: the three shortcuts and their start-menu folder, the program files,
// the .zub association, Explorer's context-menu verbs and the shell's notice, the uninstall entry, the
// Unpacker's browser emulation value, the keys the installer made on the way to those when they are
// empty, and last the Remover's own file, the program folder and the folders the installer made above
// it, when empty. Steps below a folder that could not be determined are left out. The paths are taken
// as they are: narrow them with WithinKnownPlaces first.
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
    // Whether two paths name the same file or folder as Windows compares them (case, "\" or "/", a
    // trailing separator, "." and "..").
    virtual bool SamePath(const std::string& a, const std::string& b) = 0;
    // Moves a file Windows will not delete (a running program's) out of the installation, to a new name
    // of its own in the user's temporary folder; its new path, or "" when it could not be moved.
    virtual std::string MoveAside(const std::string& path) = 0;
};

// Carries out every step in order. A missing file or key, a folder that is not empty or a key that still
// has subkeys never stops the removal. Files Windows does not let go of while a program runs (the
// Remover's own, a Packer left open) are moved out of the program folder into the user's temporary
// folder under names of their own, and each is deleted by a command that the user's next logon runs
// once (the per-user stand-in for delete-at-restart, which needs administrator rights), in a RunOnce
// value of its own. The program folder and the folders the installer made are then removed at once when
// empty, so nothing of the removal waits in them: installing again before the next logon is not undone
// by it. A file that cannot be moved stays in place and the value kLogonCleanupValue deletes it, then
// the folders when empty (the installer defuses that value when it installs into the folder again).
void RunWindowsRemoval(const std::vector<WindowsRemovalStep>& steps, WindowsRemovalCalls& calls);

// A logon command: cmd.exe deleting the files and then removing the folders, when empty. A path holding
// '%' is left out (cmd.exe would expand it).
std::string LogonCleanupCommand(const std::vector<std::string>& files, const std::vector<std::string>& folders);
// The RunOnce value that deletes a file moved aside: named after the file's new name, so removals never
// overwrite one another's.
std::string LogonValueForMovedFile(const std::string& movedPath);

// Windows only (WindowsRemovalCalls.cpp): the paths of the running Remover's installation as recorded,
// and the calls on this system through the platform layer.
WindowsInstallPaths LocateWindowsInstallation();
WindowsRemovalCalls& SystemRemovalCalls();

} // namespace zubri::remover
