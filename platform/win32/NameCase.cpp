#include "platform/NameCase.h"

#include "platform/win32/Native.h"

namespace zubri::platform {

// LCMapStringEx upper-cases by the file system's rules unless LCMAP_LINGUISTIC_CASING is asked for,
// and with the invariant locale no language changes them: the table NTFS and FAT compare names with,
// for every script (Ա and ա, Ⅻ and ⅻ, Ⓐ and ⓐ as well as A and a).
std::string FileSystemNameKey(std::string_view name)
{
    if (name.empty()) return {};
    const int size = static_cast<int>(name.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
    if (length <= 0) return std::string(name);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), length);
    const int needed = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, nullptr, 0,
                                       nullptr, nullptr, 0);
    if (needed <= 0) return std::string(name);
    std::wstring upper(static_cast<size_t>(needed), L'\0');
    const int mapped = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, upper.data(),
                                       needed, nullptr, nullptr, 0);
    if (mapped != needed) return std::string(name);
    return Utf8(upper);
}

} // namespace zubri::platform
