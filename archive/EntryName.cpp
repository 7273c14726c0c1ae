/*
 * Converts names between UTF-8 and the archive's code page bytes, and splits decoded names into
 * components. Decoding works out the character at a position from its first bytes, through the
 * two-byte table, the four-byte runs or plain arithmetic, and appends it as UTF-8. Encoding
 * validates the whole text first, then looks each character up in a reverse table built from the
 * same included data, so both directions agree. The strict conversions give up at the first
 * character or byte they cannot map, while the escaped one writes such a byte as hex and goes on.
 */
#include "archive/EntryName.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <vector>

namespace zubri::archive {
namespace {

// A run of four-byte codes that map to consecutive characters.
struct FourByteRun {
    // The runs must stand in ascending order of this field and not overlap, because the lookup is
    // a binary search over it.
    uint32_t firstIndex;   // the first code's index counted from 81 30 81 30
    char16_t firstCharacter;
    uint16_t count;
};

#include "archive/NameCodeTable.inc"

constexpr uint32_t kEuroSign = 0x20AC;
// The lead 0x90 is 15 above 0x81, and 15 * 10 * 126 * 10 = 189000.
constexpr uint32_t kFourByteSupplementaryBase = 189000; // index of 90 30 81 30, the code of U+10000

// Length of the UTF-8 sequence that starts with this byte; 0 for a byte that cannot start one.
size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

bool IsTwoByteTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
bool IsDigit(unsigned char b) { return b >= 0x30 && b <= 0x39; }
bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

size_t TwoByteSlot(unsigned char lead, unsigned char trail)
{
    // Each lead owns 190 slots, one for each trail from 0x40 to 0xFE except 0x7F. Trails above
    // that gap move down by one, so 0x7E gives 62 and 0x80 gives 63.
    return static_cast<size_t>(lead - 0x81) * 190 + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

std::optional<uint32_t> FourByteCharacter(uint32_t index)
{
    if (index >= kFourByteSupplementaryBase) {
        const uint32_t code = 0x10000 + (index - kFourByteSupplementaryBase);
        // Four well-formed bytes can reach index 1587599, but U+10FFFF already stands at 1237575,
        // so higher indexes have no character.
        if (code > 0x10FFFF) return std::nullopt;
        return code;
    }
    // Finds the first run that starts after the index; the run before it is the only one that can
    // contain the index.
    const auto* after = std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), index,
                                         [](uint32_t i, const FourByteRun& run) { return i < run.firstIndex; });
    if (after == std::begin(kFourByteRuns)) return std::nullopt;
    const FourByteRun& run = *(after - 1);
    // The index falls in the gap between two runs.
    if (index >= run.firstIndex + run.count) return std::nullopt;
    return run.firstCharacter + (index - run.firstIndex);
}

struct DecodedCharacter {
    uint32_t code;
    size_t length; // bytes taken
};

// The character that starts at bytes[at], or nullopt when the bytes there are no code.
std::optional<DecodedCharacter> DecodeCharacter(const std::string& bytes, size_t at)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
    const size_t left = bytes.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) return DecodedCharacter{lead, 1};
    if (lead == 0x80) return DecodedCharacter{kEuroSign, 1};
    if (!IsLead(lead) || left < 2) return std::nullopt;
    // The second byte alone tells the two forms apart: trails start at 0x40, while the digits of a
    // four-byte code end at 0x39.
    if (IsTwoByteTrail(byte(1))) return DecodedCharacter{kTwoByteCharacters[TwoByteSlot(lead, byte(1))], 2};
    if (!IsDigit(byte(1)) || left < 4 || !IsLead(byte(2)) || !IsDigit(byte(3))) return std::nullopt;
    // The four bytes are digits of a mixed-radix number with 10, 126 and 10 values in the last
    // three places. 81 30 81 30 gives 0, and 81 30 82 30 gives 10.
    const uint32_t index = ((static_cast<uint32_t>(lead - 0x81) * 10 + (byte(1) - 0x30)) * 126 + (byte(2) - 0x81)) * 10 +
                           (byte(3) - 0x30);
    if (auto code = FourByteCharacter(index)) return DecodedCharacter{*code, 4};
    return std::nullopt;
}

// Code of each character below U+10000: 0 none, 0x80 or a two-byte code (0x8140..0xFEFE), otherwise
// 0x10000 + the index of its four-byte code. Built once; the two-byte code wins where a character has both.
const std::vector<uint32_t>& BmpCodes()
{
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> table(0x10000, 0);
        // The order of the three fills sets the precedence, since later ones overwrite earlier
        // ones: four-byte codes, then two-byte codes, then the single byte of the euro sign.
        for (const FourByteRun& run : kFourByteRuns)
            for (uint32_t k = 0; k < run.count; ++k) table[run.firstCharacter + k] = 0x10000 + run.firstIndex + k;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
                if (trail != 0x7F) table[kTwoByteCharacters[TwoByteSlot(lead, trail)]] = (lead << 8) | trail;
        table[kEuroSign] = 0x80;
        return table;
    }();
    return codes;
}

void AppendFourByteCode(uint32_t index, std::string& out)
{
    // Undoes the index calculation of DecodeCharacter, taking the last byte off first. 189000
    // leaves 18900, then 150, then 15, which gives 90 30 81 30.
    const char b4 = static_cast<char>(0x30 + index % 10);
    index /= 10;
    const char b3 = static_cast<char>(0x81 + index % 126);
    index /= 126;
    const char b2 = static_cast<char>(0x30 + index % 10);
    const char b1 = static_cast<char>(0x81 + index / 10);
    out += {b1, b2, b3, b4};
}

// Appends the archive code of one character; false when it has none.
bool EncodeCharacter(uint32_t code, std::string& out)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
        return true;
    }
    // Must come before the table lookup, as BmpCodes has entries only below 0x10000.
    if (code >= 0x10000) {
        AppendFourByteCode(kFourByteSupplementaryBase + (code - 0x10000), out);
        return true;
    }
    const uint32_t archiveCode = BmpCodes()[code];
    if (archiveCode == 0) return false;
    if (archiveCode == 0x80) {
        out += static_cast<char>(0x80);
    } else if (archiveCode < 0x10000) {
        out += static_cast<char>(archiveCode >> 8);
        out += static_cast<char>(archiveCode & 0xFF);
    } else {
        AppendFourByteCode(archiveCode - 0x10000, out);
    }
    return true;
}

// The code point of the valid UTF-8 sequence at text[at] of the given length.
uint32_t Utf8CodePoint(const std::string& text, size_t at, size_t length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // The shift leaves just the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. E4 B8 AD starts with 4, becomes 0x138 and ends as 0x4E2D.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return code;
}

} // namespace

void AppendUtf8(uint32_t code, std::string& out)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(lead);
        // Checked before the inner loop, so a sequence cut off by the end of the text is never
        // read past it.
        if (length == 0 || i + length > text.size()) return false;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by the length. C0 AF decodes to
        // 0x2F, below 0x80, and is refused as an overlong form.
        static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> EncodeArchiveText(const std::string& utf8)
{
    // Utf8CodePoint and the length step below check nothing themselves and depend on this.
    if (!IsValidUtf8(utf8)) return std::nullopt;
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const size_t length = Utf8SequenceLength(static_cast<unsigned char>(utf8[at]));
        if (!EncodeCharacter(Utf8CodePoint(utf8, at, length), out)) return std::nullopt;
        at += length;
    }
    return out;
}

std::optional<std::string> DecodeArchiveText(const std::string& bytes)
{
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const auto character = DecodeCharacter(bytes, at);
        if (!character) return std::nullopt;
        AppendUtf8(character->code, out);
        at += character->length;
    }
    return out;
}

std::string DecodeArchiveTextEscaped(const std::string& bytes)
{
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // A percent byte here is a character of its own: 0x25 lies below the range of the later
        // bytes of a longer code.
        if (lead == '%') {
            out += "%25";
            ++at;
            continue;
        }
        if (const auto character = DecodeCharacter(bytes, at)) {
            AppendUtf8(character->code, out);
            at += character->length;
            continue;
        }
        // Only the first byte of a failed code is escaped, and decoding resumes at the next one:
        // 81 20 becomes "%81" and a space. The buffer holds the percent sign, two hex digits and
        // the terminating null.
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", lead);
        out += escaped;
        ++at;
    }
    return out;
}

std::optional<std::string> ToArchiveName(const std::string& nativeRelativePath)
{
    std::string withBackslashes = nativeRelativePath;
    for (char& c : withBackslashes)
        if (c == '/') c = '\\';
    return EncodeArchiveText(withBackslashes);
}

std::optional<std::vector<std::string>> SplitArchiveName(const std::string& archiveName)
{
    auto decoded = DecodeArchiveText(archiveName);
    if (!decoded) return std::nullopt;
    return SplitDecodedName(*decoded);
}

std::vector<std::string> SplitDecodedName(const std::string& decoded)
{
    std::vector<std::string> components;
    std::string current;
    for (char c : decoded) {
        // Comparing single bytes is enough in UTF-8, where the bytes of a multi-byte character are
        // all 0x80 or above.
        if (c == '\\' || c == '/') {
            if (!current.empty()) components.push_back(std::move(current));
            // Brings the moved-from string back to a known empty state before it is filled again.
            current.clear();
        } else {
            current += c;
        }
    }
    // The last component has no separator after it to trigger the push in the loop.
    if (!current.empty()) components.push_back(std::move(current));
    return components;
}

} // namespace zubri::archive
