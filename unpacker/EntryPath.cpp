#include "unpacker/EntryPath.h"

#include "archive/ArchiveFormat.h"
#include "archive/EntryName.h"

#include <climits>
#include <cstdio>

namespace zubri {
namespace {

// The longest component a Linux file system accepts.
constexpr size_t kMaxComponentBytes = NAME_MAX;

std::string EscapeByte(unsigned char c)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

std::string EscapeRaw(const std::string& bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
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

std::optional<CUnpackIssueKind> ProblemOf(const std::vector<std::string>& components)
{
    if (components.empty()) return CUnpackIssueKind::NameEmpty;
    for (const std::string& component : components) {
        if (component == "..") return CUnpackIssueKind::NameLeadsOut;
        if (component == ".") return CUnpackIssueKind::NameHasDot;
        if (component.find(':') != std::string::npos) return CUnpackIssueKind::NameHasColon;
        if (component.size() > kMaxComponentBytes) return CUnpackIssueKind::NamePartTooLong;
    }
    return std::nullopt;
}

} // namespace

CEntryPath ResolveEntryName(const std::string& archiveName)
{
    CEntryPath path;
    if (archiveName.find('\0') != std::string::npos) {
        path.display = EscapeRaw(archiveName);
        path.problem = CUnpackIssueKind::NameHasNul;
        return path;
    }
    auto components = archive::SplitArchiveName(archiveName);
    if (!components) {
        path.display = EscapeRaw(archiveName);
        path.problem = CUnpackIssueKind::NameNotGbk;
        return path;
    }
    path.display = Join(*components);
    if (archiveName.size() > archive::kMaxNameBytes) {
        path.problem = CUnpackIssueKind::NameTooLong;
        return path;
    }
    path.problem = ProblemOf(*components);
    if (!path.problem) path.components = std::move(*components);
    return path;
}

std::string DisplayEntryName(const std::string& archiveName)
{
    if (archiveName.find('\0') == std::string::npos) {
        if (auto components = archive::SplitArchiveName(archiveName)) return Join(*components);
    }
    return EscapeRaw(archiveName);
}

std::string EscapeControlCharacters(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        out += c < 0x20 || c == 0x7F ? EscapeByte(c) : std::string(1, ch);
    }
    return out;
}

} // namespace zubri
