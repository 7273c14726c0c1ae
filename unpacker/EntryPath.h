// Where an entry of an archive may go: its name decoded, split into components and checked, so that
// nothing is ever created outside the target folder.
#pragma once

#include "unpacker/UnpackJob.h"
#include "unpacker/WindowsNames.h"

#include <optional>
#include <string>
#include <vector>

namespace zubri {

struct EntryPath {
    std::vector<std::string> components;   // UTF-8, at least one when problem is empty
    std::string display;                   // the name for messages: UTF-8 with "/", or escaped bytes
    std::optional<UnpackIssueKind> problem;   // why the entry is passed over; none when it may be created
    bool escaped = false;   // the name is not valid in the code page: components hold its escaped form
};

// Decodes the whole name from the archive's code page first, then splits it at "\" and "/" (a GBK
// character's second byte can be 0x5C). Leading and doubled separators are dropped. A name that is
// not valid in the code page (written by another program) is decoded where it decodes, with its other
// bytes as "%XX" and "%" as "%25", and marked escaped: its data are kept under that name. A name is
// passed over when it holds a NUL byte, is longer than the format allows, is empty, has a "." or ".."
// component or a colon (a drive letter or a stream name), or has a component longer than a file name
// may be; with Windows' rules (where files are created on Windows) also when a component is a device
// name, ends in a dot or a space, or holds a character Windows refuses (WindowsNames.h). The display of
// a name longer than the format allows shows its beginning and its length.
EntryPath ResolveEntryName(const std::string& archiveName, bool windowsRules = kWindowsNameRules);

// The name for messages, without resolving it: decoded where it decodes, otherwise with every byte
// outside printable ASCII escaped as \xNN.
std::string DisplayEntryName(const std::string& archiveName);

// Text safe to print on a terminal: control characters (C0, DEL, C1) and bytes that are not valid
// UTF-8 escaped as \xNN.
std::string EscapeControlCharacters(const std::string& text);

} // namespace zubri
