// What only Windows has and the Remover needs: the current user's registry, the user's shell folders, the
// shell's notice of changed file associations, and a program's own path. Built only on Windows
// (platform/win32/Shell.cpp); callers that are also built elsewhere reach it through an interface of
// their own (remover/WindowsRemoval.h).
//
// Registry keys are paths below HKEY_CURRENT_USER with "\" between components; names, values and paths
// are UTF-8. A failing call answers false or nullopt and leaves its Error in LastError().
#pragma once

#include "platform/Platform.h"

#include <optional>
#include <string>

namespace zubri::platform {

// Deletes one key; a key that still has subkeys is refused (never deleted recursively).
bool DeleteUserKey(const std::string& key);
// Deletes one value of a key ("" names the key's default value).
bool DeleteUserValue(const std::string& key, const std::string& name);
// Whether the key holds neither values nor subkeys; nullopt when it cannot be opened (or is missing).
std::optional<bool> UserKeyIsEmpty(const std::string& key);
// Writes a text value (REG_SZ), creating the key and those above it when they are missing.
bool SetUserText(const std::string& key, const std::string& name, const std::string& text);
// A text value (REG_SZ or REG_EXPAND_SZ, not expanded); nullopt when it is missing or not text.
std::optional<std::string> UserText(const std::string& key, const std::string& name);

enum class UserFolder {
    StartMenuPrograms,   // the user's start menu "Programs" folder, where shortcut folders go
    LocalAppData,        // the user's local application data
};
// The folder's path with "\" between components and no trailing separator; "" when the system has none.
std::string UserFolderPath(UserFolder folder);

// Removes a folder only when it is empty.
bool RemoveEmptyFolder(const std::string& path);

// Whether two paths name the same file or folder as Windows compares paths: both made absolute ("/" as
// "\\", "." and ".." resolved, a trailing separator dropped), short 8.3 names made long where the path
// exists, then compared ordinally without regard to case, as the file system matches names.
bool SamePath(const std::string& a, const std::string& b);

// Moves a file (a running program's too: Windows refuses to delete its file but lets it be renamed on the
// same volume) into the user's temporary folder under a new name no other file has; the new path, or ""
// (LastError set) when it cannot be moved there (another volume, say).
std::string MoveToTemporaryFolder(const std::string& path);

// Tells the shell that file associations changed, so Explorer shows the new icons and open actions.
void NotifyAssociationsChanged();

// The full path of the running program, with "\" between components; "" when it cannot be read.
std::string RunningProgramPath();

} // namespace zubri::platform
