// The programs keep no settings. Qt's own widgets would: its file chooser writes the folders it
// visited, its shortcuts and its view into QtProject.conf in the user's configuration folder.
#pragma once

namespace zubri {

// Keeps Qt's user settings off the disk for this process: nothing is read from or written to the
// user's configuration folder. Call before the first chooser is made.
void KeepQtSettingsOffDisk();

} // namespace zubri
