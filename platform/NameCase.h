// How the file system tells names apart. Engines that keep track of names not yet on disk (files
// being decoded before they are named) need to know which names the file system will take for the
// same one, so that a later entry waits for an earlier one exactly when it would have met it.
#pragma once

#include <string>
#include <string_view>

namespace zubri::platform {

// A key under which two names (UTF-8, whole relative paths with "/" or single components) are equal
// when the file system takes them for the same name. On Windows, whose file systems ignore case,
// the name upper-cased by the system's own file-system table (every script, not only Latin); on
// POSIX the name itself. Text that is not UTF-8 stays as it is.
std::string FileSystemNameKey(std::string_view name);

} // namespace zubri::platform
