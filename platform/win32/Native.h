// What the Win32 side shares inside itself: the handles behind File and FolderHandle, UTF-8 and wide
// text, paths in their long form, and Win32 and NT errors turned into the layer's Error. Only files of
// platform/win32/ include it: <windows.h> renames DeleteFile and friends, which must not reach the engines.
#pragma once

#include "platform/Platform.h"
#include "platform/SafeFolder.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef DeleteFile

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zubri::platform {

class NativeAccess {
public:
    static HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.handle_); }
    static HANDLE Handle(const FolderHandle& folder) { return reinterpret_cast<HANDLE>(folder.handle_); }
    static File AdoptFile(HANDLE handle)
    {
        File file;
        file.handle_ = reinterpret_cast<std::intptr_t>(handle);
        return file;
    }
    static FolderHandle AdoptFolder(HANDLE handle)
    {
        FolderHandle folder;
        folder.handle_ = reinterpret_cast<std::intptr_t>(handle);
        return folder;
    }
};

// UTF-8 to UTF-16 and back; text that is not valid UTF-8 (or UTF-16) gets U+FFFD where it breaks.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The path for wide Win32 calls: "/" as "\", made absolute, with the "\\?\" prefix that lifts the
// 260-character limit ("\\?\UNC\" for a share).
std::wstring LongPath(const std::string& utf8Path);
// The path made absolute as Windows resolves it (the current folder, a drive's own current folder,
// "." and ".."); nullopt when Windows cannot resolve it.
std::optional<std::wstring> FullPathName(const std::wstring& path);

// The Error of a Win32 error value (GetLastError) or of an NT status: its code and the system's text.
Error ErrorFromWin32(DWORD error);
Error ErrorFromNtStatus(LONG status);
// Leaves the Error in LastError for this thread; returns it.
const Error& RecordWin32(DWORD error);
const Error& RecordError(Error error);

} // namespace zubri::platform
