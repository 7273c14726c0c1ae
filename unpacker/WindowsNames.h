// Windows' own rules for the names of files and folders, on top of the archive format's: names that
// Windows would open as a device, silently shorten, or refuse. Plain decision logic, so that it is the
// same on every system; the extraction engine applies it where the file system is Windows'.
#pragma once

#include <optional>
#include <string_view>

namespace zubri {

// Whether names are created on a Windows file system by this build.
#ifdef _WIN32
inline constexpr bool kWindowsNameRules = true;
#else
inline constexpr bool kWindowsNameRules = false;
#endif

enum class WindowsNameBreach {
    ReservedDeviceName,    // CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and COM/LPT with ¹ ² ³), with or without an extension
    TrailingDotOrSpace,    // Windows drops them, so the name would alias another
    ForbiddenCharacter,    // < > " | ? * or a control character
};

// The rule one component of a path (UTF-8, no separators) breaks; none when Windows creates it as it is.
std::optional<WindowsNameBreach> WindowsNameBreachOf(std::string_view component);

} // namespace zubri
