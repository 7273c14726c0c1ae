#include "remover/WindowsRemoval.h"

#include <algorithm>

namespace zubri::remover {
namespace {

// The start-menu shortcuts, in the order they are removed: uninstall, pack, unpack.
constexpr const char* kShortcuts[] = {"卸载.lnk", "压缩.lnk", "解压.lnk"};

// The program folder's files, the Remover excepted: the association's icon, the Unpacker's local page, the
// two windows, the command-line front end, and the thumbnail cache Explorer may have left in the folder.
constexpr const char* kProgramFiles[] = {"zub.ico", "gg.htm", "Packer.exe", kUnpackerProgram, "zub.exe", "Thumbs.db"};

// The .zub association below HKEY_CURRENT_USER\Software\Classes, each key after the keys below it.
constexpr const char* kAssociationKeys[] = {
    ".zub",
    "zubfile\\DefaultIcon",
    "zubfile\\shell\\open\\command",
    "zubfile\\shell\\open",
    "zubfile\\shell",
    "zubfile",
};

// Explorer's context-menu verbs below kClassesKey; each goes after its "command" key.
constexpr const char* kVerbKeys[] = {kExtractHereVerbKey, kExtractToNewFolderVerbKey, kCompressFileVerbKey,
                                     kCompressFolderVerbKey};

// The keys the installer writes below HKEY_CURRENT_USER: the keys it may have made on the way are above
// these.
std::vector<std::string> InstallerKeys() {
    std::vector<std::string> keys{kUninstallKey, kBrowserEmulationKey, std::string(kClassesKey) + "\\.zub",
                                  std::string(kClassesKey) + "\\zubfile"};
    for (const char* verb : kVerbKeys) keys.push_back(std::string(kClassesKey) + "\\" + verb);
    return keys;
}

// The folders (or keys) above path, deepest first; path itself not among them.
std::vector<std::string> Above(const std::string& path) {
    std::vector<std::string> above;
    for (size_t end = path.find_last_of('\\'); end != std::string::npos && end > 0;
         end = path.find_last_of('\\', end - 1)) {
        if (path[end - 1] == ':' || path[end - 1] == '\\') break;   // "C:\" and "\\server" are no made folder
        above.push_back(path.substr(0, end));
    }
    return above;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Registry key names compare without regard to case; the installer's keys are ASCII.
bool SameKey(const std::string& a, const std::string& b) {
    return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

size_t Depth(const std::string& key) { return static_cast<size_t>(std::ranges::count(key, '\\')); }

// cmd.exe replaces %NAME% on its command line by the variable's value even inside quotation marks, so a
// path holding '%' could name another file there: such a path is left out of the command.
bool SafeInCommand(const std::string& path) { return path.find('%') == std::string::npos; }

struct LogonCleanup {
    std::vector<std::string> movedAside;   // files now in the temporary folder
    std::vector<std::string> leftInPlace;  // files that could not be moved out of the installation
};

// Deletes a file; one a running program holds (the Remover itself, a Packer still open) is moved out of
// the installation and left to the next logon.
void DeleteOrLeaveForLogon(const std::string& path, WindowsRemovalCalls& calls, LogonCleanup& forLogon) {
    calls.DeleteFile(path);
    if (!calls.FileExists(path)) return;
    if (std::string moved = calls.MoveAside(path); !moved.empty())
        forLogon.movedAside.push_back(std::move(moved));
    else
        forLogon.leftInPlace.push_back(path);
}

void DeleteOwnFiles(const WindowsRemovalStep& step, WindowsRemovalCalls& calls, LogonCleanup& forLogon) {
    DeleteOrLeaveForLogon(step.target, calls, forLogon);
    // One value for each file moved aside: a command line of a RunOnce value holds at most 260
    // characters, and a later removal's values never replace these.
    for (const std::string& moved : forLogon.movedAside)
        if (SafeInCommand(moved))
            calls.SetText(kRunOnceKey, LogonValueForMovedFile(moved), LogonCleanupCommand({moved}, {}));
    if (!forLogon.leftInPlace.empty())
        calls.SetText(kRunOnceKey, kLogonCleanupValue, LogonCleanupCommand(forLogon.leftInPlace, step.folders));
    for (const std::string& folder : step.folders) calls.RemoveEmptyFolder(folder);
}

} // namespace

InstallationCheck CheckInstallation(const WindowsInstallPaths& paths, WindowsRemovalCalls& calls) {
    if (paths.installLocation.empty()) return InstallationCheck::NotInstalled;
    if (paths.programFolder.empty() || !calls.SamePath(paths.programFolder, paths.installLocation))
        return InstallationCheck::InstalledElsewhere;
    return InstallationCheck::Ours;
}

WindowsInstallPaths WithinKnownPlaces(const WindowsInstallPaths& paths, WindowsRemovalCalls& calls) {
    WindowsInstallPaths known = paths;
    known.madeFolders.clear();
    if (!paths.programFolder.empty())
        for (const std::string& folder : Above(paths.programFolder))
            if (std::ranges::any_of(paths.madeFolders,
                                    [&](const std::string& made) { return calls.SamePath(made, folder); }))
                known.madeFolders.push_back(folder);

    known.madeKeys.clear();
    for (const std::string& own : InstallerKeys())
        for (const std::string& key : Above(own))
            if (std::ranges::none_of(known.madeKeys, [&](const std::string& kept) { return SameKey(kept, key); }) &&
                std::ranges::any_of(paths.madeKeys, [&](const std::string& made) { return SameKey(made, key); }))
                known.madeKeys.push_back(key);
    // Deepest first, so a key made on the way to several of the installer's keys goes after all of them.
    std::ranges::stable_sort(known.madeKeys, std::greater{}, Depth);
    return known;
}

std::vector<WindowsRemovalStep> ListWindowsRemovalSteps(const WindowsInstallPaths& paths) {
    using Action = WindowsRemovalAction;
    std::vector<WindowsRemovalStep> steps;
    const auto add = [&steps](Action action, std::string target, std::string name = {}) {
        steps.push_back({action, std::move(target), std::move(name), {}});
    };
    if (!paths.startMenuPrograms.empty()) {
        const std::string menuFolder = paths.startMenuPrograms + "\\" + kStartMenuFolderName;
        for (const char* shortcut : kShortcuts)
            add(Action::DeleteFile, menuFolder + "\\" + shortcut);
        add(Action::RemoveEmptyFolder, menuFolder);
    }
    if (!paths.programFolder.empty())
        for (const char* file : kProgramFiles)
            add(Action::DeleteFile, paths.programFolder + "\\" + file);
    for (const char* key : kAssociationKeys)
        add(Action::DeleteKey, std::string(kClassesKey) + "\\" + key);
    for (const char* verb : kVerbKeys) {
        add(Action::DeleteKey, std::string(kClassesKey) + "\\" + verb + "\\command");
        add(Action::DeleteKey, std::string(kClassesKey) + "\\" + verb);
    }
    add(Action::NotifyAssociationsChanged, {});
    add(Action::DeleteKey, kUninstallKey);
    add(Action::DeleteValue, kBrowserEmulationKey, kUnpackerProgram);
    add(Action::DeleteKeyIfEmpty, kBrowserEmulationKey);
    for (const std::string& key : paths.madeKeys) add(Action::DeleteKeyIfEmpty, key);
    if (!paths.programFolder.empty()) {
        std::vector<std::string> folders{paths.programFolder};
        folders.insert(folders.end(), paths.madeFolders.begin(), paths.madeFolders.end());
        steps.push_back({Action::DeleteOwnFiles, paths.programFolder + "\\" + kRemoverProgram, {}, folders});
    }
    return steps;
}

void RunWindowsRemoval(const std::vector<WindowsRemovalStep>& steps, WindowsRemovalCalls& calls) {
    LogonCleanup forLogon;
    for (const WindowsRemovalStep& step : steps) {
        switch (step.action) {
        case WindowsRemovalAction::DeleteFile:
            DeleteOrLeaveForLogon(step.target, calls, forLogon);
            break;
        case WindowsRemovalAction::RemoveEmptyFolder:
            calls.RemoveEmptyFolder(step.target);
            break;
        case WindowsRemovalAction::DeleteKey:
            calls.DeleteKey(step.target);
            break;
        case WindowsRemovalAction::DeleteValue:
            calls.DeleteValue(step.target, step.name);
            break;
        case WindowsRemovalAction::DeleteKeyIfEmpty:
            if (calls.KeyIsEmpty(step.target)) calls.DeleteKey(step.target);
            break;
        case WindowsRemovalAction::NotifyAssociationsChanged:
            calls.NotifyAssociationsChanged();
            break;
        case WindowsRemovalAction::DeleteOwnFiles:
            DeleteOwnFiles(step, calls, forLogon);
            break;
        }
    }
}

std::string LogonCleanupCommand(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
    // /d: no AutoRun commands of the user's cmd.exe. The paths are quoted; Windows names hold no '"'.
    // rmdir without /s removes a folder only when it is empty.
    std::string command = "cmd.exe /d /c";
    const char* separator = " ";
    for (const std::string& file : files) {
        if (!SafeInCommand(file)) continue;
        command += separator + std::string("del /f /q \"") + file + "\"";
        separator = " & ";
    }
    for (const std::string& folder : folders) {
        if (!SafeInCommand(folder)) continue;
        command += separator + std::string("rmdir \"") + folder + "\"";
        separator = " & ";
    }
    return command;
}

std::string LogonValueForMovedFile(const std::string& movedPath) {
    return std::string(kLogonCleanupValue) + " " + movedPath.substr(movedPath.find_last_of('\\') + 1);
}

std::vector<std::string> ParseMadeRecord(const std::string& record) {
    std::vector<std::string> folders;
    size_t start = 0;
    for (size_t end; (end = record.find('|', start)) != std::string::npos; start = end + 1)
        if (end > start) folders.push_back(record.substr(start, end - start));
    return folders;
}

} // namespace zubri::remover
