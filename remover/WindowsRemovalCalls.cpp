// The Windows removal's calls on the real system, through the platform layer.
#include "remover/WindowsRemoval.h"

#include "platform/Platform.h"
#include "platform/WindowsShell.h"

namespace zubri::remover {
namespace {

// Holds no state. Whatever the platform functions report about a failed delete or write is dropped
// here, so RunWindowsRemoval learns the outcome only by asking again, as with FileExists after
// DeleteFile.
class SystemCalls final : public WindowsRemovalCalls {
public:
    void DeleteFile(const std::string& path) override { platform::DeleteFile(path); }
    bool FileExists(const std::string& path) override { return platform::PathExists(path); }
    void RemoveEmptyFolder(const std::string& path) override { platform::RemoveEmptyFolder(path); }
    void DeleteKey(const std::string& key) override { platform::DeleteUserKey(key); }
    void DeleteValue(const std::string& key, const std::string& name) override {
        platform::DeleteUserValue(key, name);
    }
    // Without an answer from the platform the key counts as not empty, so a DeleteKeyIfEmpty step
    // leaves it alone.
    bool KeyIsEmpty(const std::string& key) override { return platform::UserKeyIsEmpty(key).value_or(false); }
    void SetText(const std::string& key, const std::string& name, const std::string& text) override {
        platform::SetUserText(key, name, text);
    }
    void NotifyAssociationsChanged() override { platform::NotifyAssociationsChanged(); }
    bool SamePath(const std::string& a, const std::string& b) override { return platform::SamePath(a, b); }
    std::string MoveAside(const std::string& path) override { return platform::MoveToTemporaryFolder(path); }
};

} // namespace

WindowsInstallPaths LocateWindowsInstallation() {
    WindowsInstallPaths paths;
    const std::string program = platform::RunningProgramPath();
    // "C:\Apps\Zubri\Remover.exe" gives "C:\Apps\Zubri". Without a "\" the folder stays empty and
    // CheckInstallation never answers Ours.
    if (const size_t separator = program.find_last_of('\\'); separator != std::string::npos)
        paths.programFolder = program.substr(0, separator);
    paths.installLocation = platform::UserText(kUninstallKey, kInstallLocationValue).value_or("");
    paths.startMenuPrograms = platform::UserFolderPath(platform::UserFolder::StartMenuPrograms);
    // Both records are taken as written, so they must pass through WithinKnownPlaces before steps
    // are listed. "C:\A\B|C:\A|" gives two folders; a missing value gives none.
    paths.madeFolders = ParseMadeRecord(platform::UserText(kUninstallKey, kMadeFoldersValue).value_or(""));
    paths.madeKeys = ParseMadeRecord(platform::UserText(kUninstallKey, kMadeKeysValue).value_or(""));
    return paths;
}

WindowsRemovalCalls& SystemRemovalCalls() {
    // Made at the first call and kept until the process ends, so callers may hold the reference.
    static SystemCalls calls;
    return calls;
}

} // namespace zubri::remover
