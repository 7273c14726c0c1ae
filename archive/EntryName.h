// Entry names: native relative paths (UTF-8, "/") <-> archive names (code page 936, "\").
//
// One mapping on every system, our own table (archive/NameCodeTable.inc, made by
// scripts/make-name-code-table.py): ASCII; 0x80 for the euro sign; the two-byte codes of Windows code
// page 936 (its user-defined areas as Private Use characters); for a character those lack, its GB18030
// four-byte code. Every name the writer stores decodes back to the same text. Whole names are converted
// before any splitting: the second byte of a two-byte code can be 0x5C, the backslash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zubri::archive {

// UTF-8 text -> archive code page bytes; nullopt when the text is not valid UTF-8 or holds a
// character without a code.
std::optional<std::string> EncodeArchiveText(const std::string& utf8);

// Whether the text is valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(const std::string& text);
// Appends the UTF-8 sequence of a Unicode code point.
void AppendUtf8(uint32_t code, std::string& out);

// Archive code page bytes -> UTF-8; nullopt when some bytes are no code.
std::optional<std::string> DecodeArchiveText(const std::string& bytes);

// Archive code page bytes -> UTF-8 that always succeeds: what decodes is decoded, every other byte
// becomes "%XX", and a "%" of the name becomes "%25", so the original bytes can be told back.
std::string DecodeArchiveTextEscaped(const std::string& bytes);

// A native relative path ("photos/2019/a.jpg") -> its archive name ("photos\2019\a.jpg" in code page 936).
// nullopt when it cannot be encoded.
std::optional<std::string> ToArchiveName(const std::string& nativeRelativePath);

// An archive name -> its components in UTF-8, split at "\" and "/" after decoding. Empty components
// (leading, doubled or trailing separators) are dropped. nullopt when the name does not decode.
std::optional<std::vector<std::string>> SplitArchiveName(const std::string& archiveName);

// Splits decoded text at "\" and "/", dropping empty components.
std::vector<std::string> SplitDecodedName(const std::string& decoded);

} // namespace zubri::archive
