// An installation from the Debian package is removed by the package manager, not by deleting files
// under /usr. Plain C++, no Qt.
#pragma once

#include <string>
#include <vector>

namespace zubri::remover {

inline constexpr const char* kPackageName = "zubri";
// What an administrator runs in a terminal where the Remover cannot ask for the administrator's rights.
inline constexpr const char* kManualRemovalCommand = "sudo apt-get remove zubri";

// True when dpkg names the package as an owner of the program, read from the output of
// `dpkg-query -S PROGRAM` (lines "package[, package...]: path").
bool OwnedByPackage(const std::string& dpkgQueryOutput, const std::string& programPath);

// The output of `dpkg-query -S path`; empty when dpkg-query is missing or knows no owner.
std::string QueryPackageOwners(const std::string& path);

// How this process can have the package removed: already root runs apt-get itself; otherwise pkexec
// asks for the administrator's password through the desktop's polkit agent, which needs pkexec on the
// PATH and the system bus (where polkit answers). Empty when neither is possible.
struct RemovalAbilities {
    bool isRoot = false;
    bool hasPkexec = false;
    bool hasSystemBus = false;
};
std::vector<std::string> PackageRemovalCommand(const RemovalAbilities& abilities);

// The abilities of this process: its user, pkexec found on PATH, the system bus's socket.
RemovalAbilities CurrentAbilities();

} // namespace zubri::remover
