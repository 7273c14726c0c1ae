// Showing folders in the desktop's file manager.
#pragma once

#include <QStringList>

namespace zubri {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowFolders) to show the folders;
// when no file manager answers, each folder is opened through its file: address instead. Does not wait.
void ShowFoldersInFileManager(const QStringList& folders);

// Whether the desktop has a file manager that can show a folder: one on D-Bus (running, or started
// on demand) or an application the desktop opens folders with (xdg-mime's default for
// inode/directory). Without one, ShowFoldersInFileManager shows nothing.
bool CanShowFolders();

} // namespace zubri
