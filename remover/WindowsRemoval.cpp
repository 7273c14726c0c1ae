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

void DeleteOwnFiles(const std::string& folder, const std::string& fileName, WindowsRemovalCalls& calls) {
    const std::string path = folder + "\\" + fileName;
    calls.DeleteFile(path);
    if (calls.FileExists(path))
        calls.SetText(kRunOnceKey, kLogonCleanupValue, LogonCleanupCommand(folder, fileName));
    calls.RemoveEmptyFolder(folder);
}

} // namespace

std::vector<WindowsRemovalStep> ListWindowsRemovalSteps(const WindowsInstallPaths& paths) {
    using Action = WindowsRemovalAction;
    std::vector<WindowsRemovalStep> steps;
    if (!paths.startMenuPrograms.empty()) {
        const std::string menuFolder = paths.startMenuPrograms + "\\" + kStartMenuFolderName;
        for (const char* shortcut : kShortcuts)
            steps.push_back({Action::DeleteFile, menuFolder + "\\" + shortcut, {}});
        steps.push_back({Action::RemoveEmptyFolder, menuFolder, {}});
    }
    if (!paths.programFolder.empty())
        for (const char* file : kProgramFiles)
            steps.push_back({Action::DeleteFile, paths.programFolder + "\\" + file, {}});
    for (const char* key : kAssociationKeys)
        steps.push_back({Action::DeleteKey, std::string(kClassesKey) + "\\" + key, {}});
    steps.push_back({Action::NotifyAssociationsChanged, {}, {}});
    steps.push_back({Action::DeleteKey, kUninstallKey, {}});
    steps.push_back({Action::DeleteValue, kBrowserEmulationKey, kUnpackerProgram});
    steps.push_back({Action::DeleteKeyIfEmpty, kBrowserEmulationKey, {}});
    if (!paths.programFolder.empty())
        steps.push_back({Action::DeleteOwnFiles, paths.programFolder, kRemoverProgram});
    return steps;
}

void RunWindowsRemoval(const std::vector<WindowsRemovalStep>& steps, WindowsRemovalCalls& calls) {
    for (const WindowsRemovalStep& step : steps) {
        switch (step.action) {
        case WindowsRemovalAction::DeleteFile:
            calls.DeleteFile(step.target);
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
            DeleteOwnFiles(step.target, step.name, calls);
            break;
        }
    }
}

std::string LogonCleanupCommand(const std::string& programFolder, const std::string& fileName) {
    // /d: no AutoRun commands of the user's cmd.exe. The paths are quoted; Windows names hold no '"'.
    // rmdir without /s removes the folder only when it is empty.
    return "cmd.exe /d /c del /f /q \"" + programFolder + "\\" + fileName + "\" & rmdir \"" + programFolder + "\"";
}

} // namespace zubri::remover
