#include "unpacker/WindowsNames.h"

namespace zubri {
namespace {

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// The part of a name Windows compares with the device names: up to its first dot, without the spaces
// before that dot ("nul .txt" opens NUL too).
std::string_view DeviceStem(std::string_view component)
{
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    return stem;
}

bool IsReservedDeviceName(std::string_view component)
{
    const std::string_view stem = DeviceStem(component);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (EqualsIgnoringAsciiCase(stem, device)) return true;
    }
    for (const std::string_view port : {"COM", "LPT"}) {
        if (stem.size() < 4 || !EqualsIgnoringAsciiCase(stem.substr(0, 3), port)) continue;
        const std::string_view number = stem.substr(3);
        if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
        // Superscript one, two and three: Windows takes them as digits here.
        for (const std::string_view superscript : {"\u00B9", "\u00B2", "\u00B3"}) {
            if (number == superscript) return true;
        }
    }
    return false;
}

bool HasForbiddenCharacter(std::string_view component)
{
    for (const char ch : component) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20) return true;
        if (std::string_view("<>\"|?*").find(ch) != std::string_view::npos) return true;
    }
    return false;
}

} // namespace

std::optional<WindowsNameBreach> WindowsNameBreachOf(std::string_view component)
{
    if (HasForbiddenCharacter(component)) return WindowsNameBreach::ForbiddenCharacter;
    if (!component.empty() && (component.back() == '.' || component.back() == ' '))
        return WindowsNameBreach::TrailingDotOrSpace;
    if (IsReservedDeviceName(component)) return WindowsNameBreach::ReservedDeviceName;
    return std::nullopt;
}

} // namespace zubri
