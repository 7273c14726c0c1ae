// Where the installation lives for the user who runs the Remover: the program folder (the Remover's own
// folder) and the user's XDG data and config folders. Plain C++, no Qt.
#pragma once

#include <functional>
#include <string>

namespace zubri::remover {

// Names the installation step and the Remover share.
inline constexpr const char* kMenuFolderName = "Zubri压缩打包";                 // below $XDG_DATA_HOME/applications
inline constexpr const char* kUnpackerDesktopId = "Zubri压缩打包-解压.desktop";  // the menu folder's 解压.desktop
inline constexpr const char* kZubMimeType = "application/x-zub";

struct InstallPaths {
    std::string programFolder;   // the running Remover's folder, without a trailing "/"; empty when unknown
    std::string dataHome;        // $XDG_DATA_HOME, or ~/.local/share; empty when unknown
    std::string configHome;      // $XDG_CONFIG_HOME, or ~/.config; empty when unknown
};

// Reads one environment variable; returns nullptr when it is not set (std::getenv fits).
using EnvironmentLookup = std::function<const char*(const char*)>;

// The XDG folders follow the base directory rules: a variable holding an absolute path wins, an unset,
// empty or relative one gives the default below HOME. Without an absolute HOME (the user database is
// asked next) the XDG folders stay empty and nothing there is touched.
InstallPaths LocateInstallation(const std::string& programPath, const EnvironmentLookup& environment);

// The full path of the running program, from /proc/self/exe; empty when it cannot be read.
std::string RunningProgramPath();

} // namespace zubri::remover
