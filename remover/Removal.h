// What the Remover removes, in order, and carrying it out. Plain C++, no Qt.
//
// Only fixed names are removed: single files and folders that are empty. Nothing is deleted recursively
// or by pattern, so a file the user put into one of the product's folders stays, and so does its folder.
#pragma once

#include "remover/InstallPaths.h"

#include <string>
#include <vector>

namespace zubri::remover {

enum class RemovalAction {
    DeleteFile,            // unlink one file (a symbolic link itself, never its target)
    RemoveEmptyFolder,     // rmdir: only an empty folder goes
    DropMimeAppsEntries,   // take the Unpacker out of the .zub lines of a mimeapps.list
    RefreshCache,          // run a cache tool on a folder, when both exist
};

struct RemovalStep {
    RemovalAction action;
    std::string path;
    std::string tool;      // RefreshCache only: the program to run with path as its argument

    friend bool operator==(const RemovalStep&, const RemovalStep&) = default;
};

// The steps in the order they run: the menu entries and their folder, the program files, the Remover
// itself and the program folder, the files below the install prefix (zub's link, manual pages and
// completion), then the .zub association, the file managers' actions and the desktop caches, and last
// the folders the installation made, when empty. Steps below a folder that could not be determined are
// left out.
std::vector<RemovalStep> ListRemovalSteps(const InstallPaths& paths);

// Carries out every step in order. Each step's result is ignored: a missing file, a folder that is not
// empty or a missing tool never stops the removal.
void RunRemoval(const std::vector<RemovalStep>& steps);

} // namespace zubri::remover
