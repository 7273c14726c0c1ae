/*
 * Works out the installation's folders from the program's path, the environment and the user
 * database, as plain strings. An unknown folder comes back empty and not as an error, so test for
 * empty before building a path on it. LocateInstallation leaves madeFolders empty; ReadMadeFolders
 * reads that list.
 */
#include "remover/InstallPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace zubri::remover {
namespace {

bool IsAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

std::string HomeFolder(const EnvironmentLookup& environment) {
    const char* home = environment("HOME");
    if (IsAbsolute(home)) return home;
    // Null for a user without an entry. The entry lives in storage that later calls may overwrite,
    // so its folder is copied into the returned string at once.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && IsAbsolute(entry->pw_dir))
        return entry->pw_dir;
    return {};
}

std::string XdgFolder(const EnvironmentLookup& environment, const char* variable, const std::string& home,
                      const char* belowHome) {
    const char* value = environment(variable);
    if (IsAbsolute(value)) return value;
    if (home.empty()) return {};
    return home + belowHome;
}

// /opt/z/remover gives /opt/z; a bare name, or a file right below the root, gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

InstallPaths LocateInstallation(const std::string& programPath, const EnvironmentLookup& environment) {
    InstallPaths paths;
    paths.programFolder = FolderOf(programPath);
    const std::string home = HomeFolder(environment);
    paths.dataHome = XdgFolder(environment, "XDG_DATA_HOME", home, "/.local/share");
    paths.configHome = XdgFolder(environment, "XDG_CONFIG_HOME", home, "/.config");
    return paths;
}

std::vector<std::string> ReadMadeFolders(const std::string& programFolder) {
    std::vector<std::string> folders;
    if (programFolder.empty()) return folders;
    std::ifstream record(programFolder + "/" + kMadeFoldersRecord);
    // A record that cannot be opened fails the first getline, which leaves the list empty.
    for (std::string line; std::getline(record, line);)
        if (line.starts_with('/')) folders.push_back(line);
    return folders;
}

std::string InstallPrefix(const std::string& programFolder) {
    constexpr std::string_view kFolder = "/lib/zubri";
    // /usr/local/lib/zubri gives /usr/local; with a trailing slash it would not match and gives an
    // empty string.
    if (!programFolder.ends_with(kFolder)) return {};
    return programFolder.substr(0, programFolder.size() - kFolder.size());
}

std::string RunningProgramPath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace zubri::remover
