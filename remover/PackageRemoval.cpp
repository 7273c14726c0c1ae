/*
 * Asks dpkg which package owns a path, and builds the command that removes the package with the
 * rights this process has. The text from QueryPackageOwners is meant for OwnedByPackage, which
 * only parses and starts nothing. Likewise CurrentAbilities probes the system, while
 * PackageRemovalCommand decides from the flags alone, so both decisions can be exercised with
 * made-up input. The removal command is returned, not run here.
 */
#include "remover/PackageRemoval.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string_view>

extern char** environ;

namespace zubri::remover {
namespace {

bool IsExecutableOnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty PATH entry means the current folder, hence the ".".
        const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + std::string(program);
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return false;
}

bool SystemBusReachable() {
    // A non-empty address counts as reachable without a connection attempt; only otherwise is the
    // default socket looked for.
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return true;
    struct stat info {};
    return stat("/run/dbus/system_bus_socket", &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

bool OwnedByPackage(const std::string& dpkgQueryOutput, const std::string& programPath) {
    if (programPath.empty()) return false;
    std::istringstream lines(dpkgQueryOutput);
    for (std::string line; std::getline(lines, line);) {
        // For "zubri, other: /usr/bin/zub" the owners are "zubri, other" and the rest must equal
        // programPath exactly. Splitting at commas leaves " other", whose leading space is dropped
        // before comparing.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos || line.substr(colon + 2) != programPath) continue;
        std::istringstream owners(line.substr(0, colon));
        for (std::string owner; std::getline(owners, owner, ',');) {
            if (owner.starts_with(' ')) owner.erase(0, 1);
            if (owner == kPackageName) return true;
        }
    }
    return false;
}

std::string QueryPackageOwners(const std::string& path) {
    int output[2];
    if (pipe(output) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string program = "dpkg-query";
    std::string option = "-S";
    std::string argument = path;
    char* argv[] = {program.data(), option.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read below would never see end of file.
    close(output[1]);
    std::string text;
    char buffer[4096];
    // Reads to the end before waiting: a child blocked on a full pipe would never exit. An
    // interrupted read is retried.
    for (ssize_t got; started && ((got = read(output[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR));)
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
    close(output[0]);
    int status = 0;
    if (started)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    // Output counts only after a normal exit with 0; partial text from a failed query is
    // discarded.
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

std::vector<std::string> PackageRemovalCommand(const RemovalAbilities& abilities) {
    // --yes: the user has confirmed in the Remover's own question, and nothing else reads a terminal.
    std::vector<std::string> aptGet = {"/usr/bin/apt-get", "remove", "--yes", kPackageName};
    if (abilities.isRoot) return aptGet;
    if (abilities.hasPkexec && abilities.hasSystemBus) {
        // Gives "pkexec /usr/bin/apt-get remove --yes zubri".
        aptGet.insert(aptGet.begin(), "pkexec");
        return aptGet;
    }
    return {};
}

RemovalAbilities CurrentAbilities() {
    // The values follow the field order of RemovalAbilities; all three are bool, so a swap would
    // compile unnoticed.
    return {geteuid() == 0, IsExecutableOnPath("pkexec"), SystemBusReachable()};
}

} // namespace zubri::remover
