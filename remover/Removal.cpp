#include "remover/Removal.h"

#include "remover/MimeAppsList.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zubri::remover {
namespace {

// The menu entries in the user's menu folder, named like the shortcuts of the Windows start menu.
constexpr const char* kMenuEntries[] = {"卸载.desktop", "压缩.desktop", "解压.desktop"};

// The program folder's files, the Remover excepted: the product icon, the Unpacker's local page, the
// two windows, the command-line front end and the record of the folders the installation made.
constexpr const char* kProgramFiles[] = {"zub.svg", "gg.htm", "Packer", "Unpacker", "zub", kMadeFoldersRecord};

// Below the install prefix: zub on the PATH, the manual pages and the bash completion.
constexpr const char* kPrefixFiles[] = {
    "bin/zub",
    "share/man/man1/zub.1.gz",
    "share/man/man1/Packer.1.gz",
    "share/man/man1/Unpacker.1.gz",
    "share/man/man1/Remover.1.gz",
    "share/bash-completion/completions/zub",
};
constexpr const char* kRemoverFile = "Remover";

// The .zub association below the data folder.
constexpr const char* kAssociationFiles[] = {
    "mime/packages/zubri-zub.xml",
    "icons/hicolor/scalable/apps/zubri.svg",
    "icons/hicolor/scalable/mimetypes/application-x-zub.svg",
};

// The file managers' actions below the data folder (packaging/FileManagerActions.cmake names them).
constexpr const char* kActionFiles[] = {
    "kio/servicemenus/zubri-extract.desktop",
    "kio/servicemenus/zubri-compress.desktop",
    "nemo/actions/zubri-extract-here.nemo_action",
    "nemo/actions/zubri-extract-to-new-folder.nemo_action",
    "nemo/actions/zubri-compress.nemo_action",
    "file-manager/actions/zubri-extract-here.desktop",
    "file-manager/actions/zubri-extract-to-new-folder.desktop",
    "file-manager/actions/zubri-compress.desktop",
    "nautilus-python/extensions/zubri.py",
};

void RunTool(const std::string& tool, const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = tool;
    std::string argument = folder;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

std::vector<RemovalStep> ListRemovalSteps(const InstallPaths& paths) {
    std::vector<RemovalStep> steps;
    if (!paths.dataHome.empty()) {
        const std::string menuFolder = paths.dataHome + "/applications/" + kMenuFolderName;
        for (const char* entry : kMenuEntries)
            steps.push_back({RemovalAction::DeleteFile, menuFolder + "/" + entry, {}});
        steps.push_back({RemovalAction::RemoveEmptyFolder, menuFolder, {}});
    }
    if (!paths.programFolder.empty()) {
        for (const char* file : kProgramFiles)
            steps.push_back({RemovalAction::DeleteFile, paths.programFolder + "/" + file, {}});
        // Linux lets a running program delete its own file: nothing needs to wait for a restart.
        steps.push_back({RemovalAction::DeleteFile, paths.programFolder + "/" + kRemoverFile, {}});
        steps.push_back({RemovalAction::RemoveEmptyFolder, paths.programFolder, {}});
        if (const std::string prefix = InstallPrefix(paths.programFolder); !prefix.empty())
            for (const char* file : kPrefixFiles)
                steps.push_back({RemovalAction::DeleteFile, prefix + "/" + file, {}});
    }
    if (!paths.dataHome.empty()) {
        for (const char* file : kAssociationFiles)
            steps.push_back({RemovalAction::DeleteFile, paths.dataHome + "/" + file, {}});
        for (const char* file : kActionFiles)
            steps.push_back({RemovalAction::DeleteFile, paths.dataHome + "/" + file, {}});
    }
    if (!paths.configHome.empty())
        steps.push_back({RemovalAction::DropMimeAppsEntries, paths.configHome + "/mimeapps.list", {}});
    if (!paths.dataHome.empty()) {
        steps.push_back({RemovalAction::RefreshCache, paths.dataHome + "/mime", "update-mime-database"});
        steps.push_back({RemovalAction::RefreshCache, paths.dataHome + "/applications", "update-desktop-database"});
    }
    // Last, once the caches no longer list Zubri: the folders the installation made, those that are empty.
    for (const std::string& folder : paths.madeFolders)
        steps.push_back({RemovalAction::RemoveEmptyFolder, folder, {}});
    return steps;
}

void RunRemoval(const std::vector<RemovalStep>& steps) {
    for (const RemovalStep& step : steps) {
        switch (step.action) {
        case RemovalAction::DeleteFile:
            unlink(step.path.c_str());
            break;
        case RemovalAction::RemoveEmptyFolder:
            rmdir(step.path.c_str());
            break;
        case RemovalAction::DropMimeAppsEntries:
            EditTextFile(step.path, WhenMissing::LeaveAlone, [](std::string_view text) {
                return WithoutApplication(text, kZubMimeType, kUnpackerDesktopId);
            });
            break;
        case RemovalAction::RefreshCache:
            RunTool(step.tool, step.path);
            break;
        }
    }
}

} // namespace zubri::remover
