#include "remover/WindowsRemoval.h"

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

// Deletes a file; one a running program holds (the Remover itself, a Packer still open) is kept for the
// logon entry.
void DeleteOrKeepForLogon(const std::string& path, WindowsRemovalCalls& calls, std::vector<std::string>& forLogon) {
    calls.DeleteFile(path);
    if (calls.FileExists(path)) forLogon.push_back(path);
}

void DeleteOwnFiles(const WindowsRemovalStep& step, WindowsRemovalCalls& calls, std::vector<std::string>& forLogon) {
    DeleteOrKeepForLogon(step.target, calls, forLogon);
    if (!forLogon.empty())
        calls.SetText(kRunOnceKey, kLogonCleanupValue, LogonCleanupCommand(forLogon, step.folders));
    for (const std::string& folder : step.folders) calls.RemoveEmptyFolder(folder);
}

// cmd.exe replaces %NAME% on its command line by the variable's value even inside quotation marks, so a
// path holding '%' could name another file there: such a path is left out of the command.
bool SafeInCommand(const std::string& path) { return path.find('%') == std::string::npos; }

} // namespace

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
    std::vector<std::string> forLogon;
    for (const WindowsRemovalStep& step : steps) {
        switch (step.action) {
        case WindowsRemovalAction::DeleteFile:
            DeleteOrKeepForLogon(step.target, calls, forLogon);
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

std::vector<std::string> ParseMadeRecord(const std::string& record) {
    std::vector<std::string> folders;
    size_t start = 0;
    for (size_t end; (end = record.find('|', start)) != std::string::npos; start = end + 1)
        if (end > start) folders.push_back(record.substr(start, end - start));
    return folders;
}

} // namespace zubri::remover
