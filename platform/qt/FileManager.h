// Showing folders in the desktop's file manager.
#pragma once

#include <QStringList>

namespace zubri {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowFolders) to show the folders;
// when no file manager answers, each folder is opened through its file: address instead. Does not wait.
void ShowFoldersInFileManager(const QStringList& folders);

} // namespace zubri
