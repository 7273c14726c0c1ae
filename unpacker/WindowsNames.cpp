#include "unpacker/WindowsNames.h"

#include "archive/EntryName.h"

#include <array>
#include <cstdint>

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

// The capital of a lower-case letter of the scripts the archive's code page holds (Latin, Greek,
// Cyrillic, full-width Latin); any other code point unchanged.
uint32_t UpperCase(uint32_t c)
{
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A pairs: upper on the even code point up to U+0137, on the odd one from U+0139
        // to U+0148 and from U+0179, on the even one again from U+014A to U+0177.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        const bool lower = oddUpper ? c % 2 == 0 : c % 2 == 1;
        return lower ? c - 1 : c;
    }
    if (c >= 0x1CD && c <= 0x1DC) return c % 2 == 0 ? c - 1 : c;   // the pinyin vowels with caron
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
    return c;
}

// The code point of the well-formed UTF-8 sequence at text[at] and its length; length 0 when none.
std::pair<uint32_t, size_t> DecodeUtf8(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    size_t length = 0;
    uint32_t value = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; }
    else return {0, 0};
    if (at + length > text.size()) return {0, 0};
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        value = value << 6 | (next & 0x3F);
    }
    return {value, length};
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

std::string WindowsNameKey(std::string_view name)
{
    std::string key;
    key.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto [c, length] = DecodeUtf8(name, i);
        if (length == 0) {
            key += name[i++];
            continue;
        }
        archive::AppendUtf8(UpperCase(c), key);
        i += length;
    }
    return key;
}

} // namespace zubri
