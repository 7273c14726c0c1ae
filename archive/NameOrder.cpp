#include "archive/NameOrder.h"

#include "archive/EntryName.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zubri::archive {
namespace {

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

// The name upper-cased in UTF-16 code units, as NTFS compares names. A byte that is not UTF-8 (only a
// Linux name holds one) becomes a lone low surrogate, U+DC00 + the byte, so every name has a key.
std::u16string NtfsCollationKey(std::string_view name)
{
    std::u16string key;
    key.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto [c, length] = DecodeUtf8(name, i);
        if (length == 0) {
            key += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(name[i++]));
            continue;
        }
        const uint32_t upper = UpperCase(c);
        if (upper >= 0x10000) {
            key += static_cast<char16_t>(0xD800 + ((upper - 0x10000) >> 10));
            key += static_cast<char16_t>(0xDC00 + ((upper - 0x10000) & 0x3FF));
        } else {
            key += static_cast<char16_t>(upper);
        }
        i += length;
    }
    return key;
}

} // namespace

std::string CaseInsensitiveKey(std::string_view name)
{
    std::string key;
    key.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto [c, length] = DecodeUtf8(name, i);
        if (length == 0) {
            key += name[i++];
            continue;
        }
        AppendUtf8(UpperCase(c), key);
        i += length;
    }
    return key;
}

void SortInTreeOrder(std::vector<std::string>& names)
{
    std::vector<std::pair<std::u16string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        std::u16string key = NtfsCollationKey(name);
        keyed.emplace_back(std::move(key), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
}

} // namespace zubri::archive
