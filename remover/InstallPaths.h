// Where the installation lives for the user who runs the Remover: the program folder (the Remover's own
// folder) and the user's XDG data and config folders. Plain C++, no Qt.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zubri::remover {

// Names the installation step and the Remover share.
inline constexpr const char* kMenuFolderName = "Zubri压缩打包";                 // below $XDG_DATA_HOME/applications
inline constexpr const char* kUnpackerDesktopId = "Zubri压缩打包-解压.desktop";  // the menu folder's 解压.desktop
inline constexpr const char* kZubMimeType = "application/x-zub";

// The record, in the program folder, of the folders the installation made (one absolute path a line).
inline constexpr const char* kMadeFoldersRecord = "made-folders";

struct InstallPaths {
    std::string programFolder;   // the running Remover's folder, without a trailing "/"; empty when unknown
    std::string dataHome;        // $XDG_DATA_HOME, or ~/.local/share; empty when unknown
    std::string configHome;      // $XDG_CONFIG_HOME, or ~/.config; empty when unknown
    std::vector<std::string> madeFolders;   // from the record: folders the installation made, deepest first
};

// Reads one environment variable; returns nullptr when it is not set (std::getenv fits).
using EnvironmentLookup = std::function<const char*(const char*)>;

// The XDG folders follow the base directory rules: a variable holding an absolute path wins, an unset,
// empty or relative one gives the default below HOME. Without an absolute HOME (the user database is
// asked next) the XDG folders stay empty and nothing there is touched.
InstallPaths LocateInstallation(const std::string& programPath, const EnvironmentLookup& environment);

// The absolute paths listed in the program folder's record of made folders; none when it is missing.
std::vector<std::string> ReadMadeFolders(const std::string& programFolder);

// The install prefix of a program folder "<prefix>/lib/zubri"; empty for a folder of any other name.
std::string InstallPrefix(const std::string& programFolder);

// The full path of the running program, from /proc/self/exe; empty when it cannot be read.
std::string RunningProgramPath();

} // namespace zubri::remover
