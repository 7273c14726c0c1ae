// The current user's registry, shell folders and the shell's notices (platform/WindowsShell.h).
#include "platform/WindowsShell.h"
#include "platform/win32/Native.h"

#include <shlobj.h>

namespace zubri::platform {
namespace {

// Opens a key below HKEY_CURRENT_USER; nullptr (LastError set) when it cannot be opened.
HKEY OpenUserKey(const std::string& key, REGSAM access)
{
    HKEY opened = nullptr;
    const LONG status = ::RegOpenKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS) {
        RecordWin32(static_cast<DWORD>(status));
        return nullptr;
    }
    return opened;
}

// The path as SamePath compares it: absolute, long names, no trailing separator (a root keeps its own).
std::wstring ComparablePath(const std::string& path)
{
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    wide = FullPathName(wide).value_or(wide);
    // GetLongPathNameW looks short names such as PROGRA~1 up on disk, so it fails for a path that
    // does not exist; the resolved path is then compared as it stands.
    if (const DWORD needed = ::GetLongPathNameW(wide.c_str(), nullptr, 0); needed != 0) {
        std::wstring longer(needed, L'\0');
        const DWORD length = ::GetLongPathNameW(wide.c_str(), longer.data(), needed);
        // The first call's size counts the terminator and a successful second call's length does
        // not, so a length at or above the size means the result did not fit.
        if (length != 0 && length < needed) wide = longer.substr(0, length);
    }
    while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
    return wide;
}

// Registry calls return their error code instead of leaving it in GetLastError, so the returned
// status itself is recorded for the caller to find in LastError.
bool Succeeded(LONG status)
{
    if (status == ERROR_SUCCESS) return true;
    RecordWin32(static_cast<DWORD>(status));
    return false;
}

} // namespace

// Values do not stop the deletion: a key without subkeys goes together with the values it still
// holds. UserKeyIsEmpty tells beforehand whether there are any.
bool DeleteUserKey(const std::string& key)
{
    // RegDeleteKeyW deletes only a key without subkeys: nothing below it goes by accident.
    return Succeeded(::RegDeleteKeyW(HKEY_CURRENT_USER, Wide(key).c_str()));
}

bool DeleteUserValue(const std::string& key, const std::string& name)
{
    const HKEY opened = OpenUserKey(key, KEY_SET_VALUE);
    if (opened == nullptr) return false;
    const bool deleted = Succeeded(::RegDeleteValueW(opened, Wide(name).c_str()));
    ::RegCloseKey(opened);
    return deleted;
}

// Three answers: true when the key has neither subkeys nor values, false when it has either, and
// nullopt (LastError set) when it cannot be opened or queried, which a missing key also gives.
std::optional<bool> UserKeyIsEmpty(const std::string& key)
{
    const HKEY opened = OpenUserKey(key, KEY_QUERY_VALUE);
    if (opened == nullptr) return std::nullopt;
    DWORD subkeys = 0;
    DWORD values = 0;
    const LONG status = ::RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                           nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey(opened);
    if (!Succeeded(status)) return std::nullopt;
    return subkeys == 0 && values == 0;
}

// RegCreateKeyExW opens the key if it exists and otherwise creates it with any missing parents, so
// no earlier call has to make the key.
bool SetUserText(const std::string& key, const std::string& name, const std::string& text)
{
    HKEY opened = nullptr;
    if (!Succeeded(::RegCreateKeyExW(HKEY_CURRENT_USER, Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &opened, nullptr)))
        return false;
    const std::wstring wide = Wide(text);
    // REG_SZ data is measured in bytes and includes the terminator: "ab" is stored as (2 + 1) * 2
    // = 6 bytes.
    const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    const bool written = Succeeded(::RegSetValueExW(opened, Wide(name).c_str(), 0, REG_SZ,
                                                    reinterpret_cast<const BYTE*>(wide.c_str()), bytes));
    ::RegCloseKey(opened);
    return written;
}

std::optional<std::string> UserText(const std::string& key, const std::string& name)
{
    const std::wstring wideKey = Wide(key);
    const std::wstring wideName = Wide(name);
    DWORD bytes = 0;
    // Both plain and expandable strings are accepted, and RRF_NOEXPAND returns the latter as
    // stored, with %NAME% parts left in place.
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    if (!Succeeded(::RegGetValueW(HKEY_CURRENT_USER, wideKey.c_str(), wideName.c_str(), flags, nullptr, nullptr,
                                  &bytes)))
        return std::nullopt;
    // One unit more than the size asked for: 6 bytes give a buffer of 4 units. Should the value
    // outgrow it before the second call, that call fails and the result is nullopt.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (!Succeeded(::RegGetValueW(HKEY_CURRENT_USER, wideKey.c_str(), wideName.c_str(), flags, nullptr,
                                  text.data(), &bytes)))
        return std::nullopt;
    // The buffer is longer than the text, so it is cut at the first terminator; otherwise the
    // trailing zeros would end up in the returned string.
    text.resize(::wcsnlen(text.c_str(), text.size()));
    return Utf8(text);
}

// Gives an empty string when Windows cannot name the folder. KF_FLAG_DONT_VERIFY skips the check
// that the folder exists, so a returned path may still have to be created.
std::string UserFolderPath(UserFolder folder)
{
    const KNOWNFOLDERID& id = folder == UserFolder::StartMenuPrograms ? FOLDERID_Programs : FOLDERID_LocalAppData;
    PWSTR path = nullptr;
    std::string found;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) found = Utf8(path);
    ::CoTaskMemFree(path);
    while (found.size() > 3 && found.back() == '\\') found.pop_back();
    return found;
}

// RemoveDirectoryW refuses a folder that still has entries, so the caller need not check first;
// the refusal comes back as false with LastError set.
bool RemoveEmptyFolder(const std::string& path)
{
    if (::RemoveDirectoryW(LongPath(path).c_str())) return true;
    RecordWin32(::GetLastError());
    return false;
}

// Compares the paths as text, ignoring case, and not the files they lead to: two hard links to one
// file are different paths here.
bool SamePath(const std::string& a, const std::string& b)
{
    const std::wstring first = ComparablePath(a);
    const std::wstring second = ComparablePath(b);
    return ::CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                  static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

// Returns the file's new path, or an empty string with LastError set. As a plain rename it works
// only within one volume; a temporary folder on another drive makes it fail.
std::string MoveToTemporaryFolder(const std::string& path)
{
    const std::string temporary = SystemTempFolder();
    if (temporary == ".") {
        RecordWin32(ERROR_PATH_NOT_FOUND);
        return {};
    }
    // Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the name.
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    LARGE_INTEGER now{};
    for (int attempt = 0; attempt < 16; ++attempt) {
        ::QueryPerformanceCounter(&now);
        const std::string moved = temporary + "\\zubri-removed-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(now.QuadPart) + "-" + name;
        // Without MOVEFILE_REPLACE_EXISTING: a name some file has is never taken over; without
        // MOVEFILE_COPY_ALLOWED: a running program's file cannot be copied and deleted, only renamed.
        if (::MoveFileExW(LongPath(path).c_str(), LongPath(moved).c_str(), 0)) return moved;
        const DWORD error = ::GetLastError();
        // Only a name already taken is worth another attempt, which reads the counter again for a
        // new name; other errors end the loop at once.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            RecordWin32(error);
            return {};
        }
    }
    RecordWin32(ERROR_ALREADY_EXISTS);
    return {};
}

void NotifyAssociationsChanged()
{
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

std::string RunningProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            RecordWin32(::GetLastError());
            return {};
        }
        // A path that does not fit is cut off and the buffer's full size returned, so only a
        // smaller length proves it complete. Otherwise the buffer doubles, from 260 to 520 units
        // and on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The long form's prefix, when the program was started through one, is not part of the user's path.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        path.replace(0, 8, L"\\\\");
    else if (path.rfind(L"\\\\?\\", 0) == 0)
        path.erase(0, 4);
    return Utf8(path);
}

} // namespace zubri::platform
