/*
 * Converts text between UTF-8 and UTF-16 and brings paths into the form wide Win32 calls take.
 * Each conversion asks Windows for the size first and then fills a string of that size. LongPath
 * builds on the other two steps: Wide converts the path, then FullPathName makes it absolute
 * before a prefix is added.
 */
#include "platform/win32/Native.h"

namespace zubri::platform {

std::wstring Wide(std::string_view utf8)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8(std::wstring_view wide)
{
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::optional<std::wstring> FullPathName(const std::wstring& path)
{
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::nullopt;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // On success the length leaves out the terminator that needed counts: "C:\a" needs 5 and
    // returns 4.
    if (length == 0 || length >= needed) return std::nullopt;
    full.resize(length);
    return full;
}

std::wstring LongPath(const std::string& utf8Path)
{
    std::wstring path = Wide(utf8Path);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    // Absolute, with "." and ".." resolved: the long form takes the path literally.
    const std::optional<std::wstring> resolved = FullPathName(path);
    if (!resolved) return path;
    const std::wstring& full = *resolved;
    if (full.rfind(L"\\\\.\\", 0) == 0) return full;   // a device: \\.\NUL
    // The share's two leading backslashes give way to the prefix: \\server\share becomes
    // \\?\UNC\server\share.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace zubri::platform
