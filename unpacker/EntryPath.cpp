/*
 * Turns the name stored in an archive into path components to create, or into the reason why the
 * entry is passed over. ResolveEntryName tests length and NUL on the raw bytes, then decodes and
 * splits, builds the display text, and lets ProblemOf judge the components before it hands them
 * out. DisplayEntryName shares the decoding and joining but judges nothing.
 * EscapeControlCharacters stands apart: it takes text that should already be UTF-8, not an
 * archive's raw bytes, and walks it sequence by sequence.
 */
#include "unpacker/EntryPath.h"

#include "archive/ArchiveFormat.h"
#include "archive/EntryName.h"
#include "platform/Platform.h"

#include <cstdint>
#include <cstdio>

namespace zubri {
namespace {

std::string EscapeByte(unsigned char c)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

// Length of the well-formed UTF-8 sequence at text[at]; 0 when none starts there.
size_t Utf8SequenceLength(const std::string& text, size_t at)
{
    // The caller must pass at < text.size(). The lead byte gives the length and the top bits, and
    // each continuation byte adds six more: E2 82 AC gives 0x2, then 0x82, then 0x20AC, and the
    // result is 3.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t min = 0;
    uint32_t value = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; min = 0x80; value = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; min = 0x800; value = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; min = 0x10000; value = lead & 0x07; }
    else return 0;
    if (at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3F);
    }
    // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values
    // above U+10FFFF are not characters in UTF-8 either.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

std::string EscapeRaw(const std::string& bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // A backslash is printable and stays single, so the result is for reading and cannot be
        // turned back into the bytes.
        out += c >= 0x20 && c < 0x7F ? std::string(1, ch) : EscapeByte(c);
    }
    return out;
}

std::string Join(const std::vector<std::string>& components)
{
    std::string joined;
    for (const std::string& component : components) {
        if (!joined.empty()) joined += '/';
        joined += component;
    }
    return joined;
}

UnpackIssueKind IssueOf(WindowsNameBreach breach)
{
    switch (breach) {
    case WindowsNameBreach::ReservedDeviceName: return UnpackIssueKind::NameIsDeviceName;
    case WindowsNameBreach::TrailingDotOrSpace: return UnpackIssueKind::NameEndsInDotOrSpace;
    case WindowsNameBreach::ForbiddenCharacter: return UnpackIssueKind::NameHasForbiddenCharacter;
    }
    // Reached only by a value outside the enumerators, which still has to map to some problem.
    return UnpackIssueKind::NameHasForbiddenCharacter;
}

// Reports the first problem found, component by component, so the order of the tests decides what
// the user reads: ".." is told as leading out and "a:b" as holding a colon, before Windows' own
// rules are asked.
std::optional<UnpackIssueKind> ProblemOf(const std::vector<std::string>& components, bool windowsRules)
{
    if (components.empty()) return UnpackIssueKind::NameEmpty;
    for (const std::string& component : components) {
        if (component == "..") return UnpackIssueKind::NameLeadsOut;
        if (component == ".") return UnpackIssueKind::NameHasDot;
        if (component.find(':') != std::string::npos) return UnpackIssueKind::NameHasColon;
        if (component.size() > platform::MaxNameBytes()) return UnpackIssueKind::NamePartTooLong;
        if (!windowsRules) continue;
        if (const auto breach = WindowsNameBreachOf(component)) return IssueOf(*breach);
    }
    return std::nullopt;
}

} // namespace

EntryPath ResolveEntryName(const std::string& archiveName, bool windowsRules)
{
    EntryPath path;
    if (archiveName.size() > archive::kMaxNameBytes) {
        // Shown by its beginning: a list of many such names must not cost their full length each.
        path.display = DisplayEntryName(archiveName);
        path.problem = UnpackIssueKind::NameTooLong;
        return path;
    }
    if (archiveName.find('\0') != std::string::npos) {
        path.display = EscapeRaw(archiveName);
        path.problem = UnpackIssueKind::NameHasNul;
        return path;
    }
    auto components = archive::SplitArchiveName(archiveName);
    // The strict decoding failed, so the escaping one supplies the components. escaped is set even
    // if ProblemOf then refuses the name, so callers test problem first.
    if (!components) {
        components = archive::SplitDecodedName(archive::DecodeArchiveTextEscaped(archiveName));
        path.escaped = true;
    }
    path.display = Join(*components);
    path.problem = ProblemOf(*components, windowsRules);
    // The display text is joined before this move empties the list. A name with a problem leaves
    // path.components empty, so there is nothing to create from it.
    if (!path.problem) path.components = std::move(*components);
    return path;
}

std::string DisplayEntryName(const std::string& archiveName)
{
    if (archiveName.size() > archive::kMaxNameBytes) {
        // The shortened name is within the limit, so this recursion goes one level deep.
        return DisplayEntryName(archiveName.substr(0, archive::kMaxNameBytes)) + "... (" +
               std::to_string(archiveName.size()) + " bytes)";
    }
    if (archiveName.find('\0') == std::string::npos) {
        if (auto components = archive::SplitArchiveName(archiveName)) return Join(*components);
    }
    return EscapeRaw(archiveName);
}

std::string EscapeControlCharacters(const std::string& text)
{
    // C0 controls and DEL, C1 controls (U+0080-U+009F) and bytes that are not part of valid UTF-8:
    // a terminal may act on any of them (0x9B alone starts a control sequence on some).
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += EscapeByte(c);
            // Advances by one byte only, so that a valid character right after a stray byte is
            // kept: E2 41 becomes \xE2 followed by A.
            ++i;
            continue;
        }
        // C1 controls are encoded as C2 80 to C2 9F, so U+009B comes out as \xC2\x9B. Reading
        // text[i + 1] is within bounds because length is 2.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1) {
            for (size_t k = 0; k < length; ++k) out += EscapeByte(static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

} // namespace zubri
