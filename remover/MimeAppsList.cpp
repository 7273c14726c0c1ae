/*
 * Edits the text of a MIME associations file and replaces such a file on disk.
 * WithDefaultApplication and WithoutApplication are pure functions from old text to new: they
 * split it into lines, rewrite the few that concern one MIME type and copy the others with their
 * line ends. EditTextFile does the file work around an edit function of that shape, and skips
 * writing when an existing file's text comes back unchanged.
 */
#include "remover/MimeAppsList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace zubri::remover {
namespace {

constexpr std::string_view kDefaultSection = "[Default Applications]";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// One line of the file, with its terminator kept so untouched lines are written back byte for byte.
struct Line {
    // Both views point into the text given to SplitLines, which has to outlive the lines.
    std::string_view body;        // without the terminator
    std::string_view terminator;  // "\n" or "\r\n", or "" on an unterminated last line
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back({text, {}});
            break;
        }
        // For "a\r\n", end is 2 and bodyEnd 1, so the terminator takes both characters; a "\r"
        // elsewhere stays in the body.
        const size_t bodyEnd = end > 0 && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back({text.substr(0, bodyEnd), text.substr(bodyEnd, end + 1 - bodyEnd)});
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool IsSectionHeader(std::string_view body) {
    const std::string_view trimmed = Trim(body);
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The value of a "mimeType=value" line (spaces around "=" allowed), or nothing for any other line.
bool ValueOfKey(std::string_view body, std::string_view mimeType, std::string_view& value) {
    // The prefix alone is not enough: for the key text/x, the line text/xml=... leaves "ml=...",
    // whose first character is not "=", and is refused. A line indented before its key does not
    // match either.
    if (body.substr(0, mimeType.size()) != mimeType) return false;
    std::string_view rest = body.substr(mimeType.size());
    const size_t equals = rest.find_first_not_of(" \t");
    if (equals == std::string_view::npos || rest[equals] != '=') return false;
    value = rest.substr(equals + 1);
    return true;
}

// The ";"-separated list without desktopId; separators of the remaining entries are kept as they were.
std::string WithoutEntry(std::string_view list, std::string_view desktopId) {
    // Goes entry by entry and drops each match, duplicates included. "a;b;" without b gives "a;",
    // because the empty entry after the last separator is kept; "b;" alone gives an empty string.
    std::string result;
    bool first = true;
    size_t start = 0;
    while (true) {
        const size_t end = list.find(';', start);
        const std::string_view entry = list.substr(start, end == std::string_view::npos ? end : end - start);
        if (Trim(entry) != desktopId) {
            if (!first) result += ';';
            result += entry;
            first = false;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return result;
}

std::string KeyLine(std::string_view mimeType, std::string_view list) {
    std::string line(mimeType);
    line += '=';
    line += list;
    return line;
}

} // namespace

// Puts desktopId first in the list for mimeType, in the first default section only; later sections
// of that name are copied as they are.
std::string WithDefaultApplication(std::string_view text, std::string_view mimeType, std::string_view desktopId) {
    const std::string ours = std::string(desktopId) + ";";
    const std::vector<Line> lines = SplitLines(text);
    std::string result;
    bool inDefaults = false;
    bool seenDefaults = false;
    bool done = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        std::string_view value;
        if (IsSectionHeader(line.body)) {
            // A key missing from the first [Default Applications] goes right below its header.
            inDefaults = !seenDefaults && Trim(line.body) == kDefaultSection;
            seenDefaults = seenDefaults || inDefaults;
            result += line.body;
            // A header that ends the file without a line break gets one, or the key would land on
            // the header's own line.
            result += line.terminator.empty() ? "\n" : line.terminator;
            if (inDefaults) {
                // Looks ahead to the next header. If the key is there, the main loop rewrites it
                // in place on reaching it; inserting here as well would give the section two.
                bool keyFollows = false;
                for (size_t j = i + 1; j < lines.size() && !IsSectionHeader(lines[j].body); ++j)
                    keyFollows = keyFollows || ValueOfKey(lines[j].body, mimeType, value);
                if (!keyFollows) {
                    result += KeyLine(mimeType, ours) + "\n";
                    done = true;
                }
            }
            continue;
        }
        if (inDefaults && !done && ValueOfKey(line.body, mimeType, value)) {
            // Taking our own entry out first avoids a duplicate: with a as ours, "b;a;" becomes
            // "a;b;".
            const std::string others = WithoutEntry(value, desktopId);
            result += KeyLine(mimeType, ours + std::string(Trim(others)));
            result += line.terminator;
            done = true;
            continue;
        }
        result += line.body;
        result += line.terminator;
    }
    // Still not done means there was no default section at all, since a section found either had
    // the key or was given it.
    if (!done) {
        if (!result.empty() && result.back() != '\n') result += '\n';
        result += std::string(kDefaultSection) + "\n" + KeyLine(mimeType, ours) + "\n";
    }
    return result;
}

// Works in every section, not just the defaults, so the entry goes from each list kept for
// mimeType.
std::string WithoutApplication(std::string_view text, std::string_view mimeType, std::string_view desktopId) {
    std::string result;
    for (const Line& line : SplitLines(text)) {
        std::string_view value;
        if (!IsSectionHeader(line.body) && ValueOfKey(line.body, mimeType, value)) {
            const std::string others = WithoutEntry(value, desktopId);
            // A shorter list means an entry was dropped; otherwise the line falls through and is
            // copied untouched, spacing included. A list left empty takes its whole line with it:
            // "k=a;" without a vanishes.
            if (others.size() != value.size()) {
                if (!Trim(others).empty()) result += KeyLine(mimeType, others) + std::string(line.terminator);
                continue;
            }
        }
        result += line.body;
        result += line.terminator;
    }
    return result;
}

// Writes the new text to a temporary file beside the target and renames it over the target, so a
// reader sees the old content or the new, not a half-written file. False means that a step failed;
// a missing file under LeaveAlone counts as success.
bool EditTextFile(const std::string& path, WhenMissing whenMissing,
                  const std::function<std::string(std::string_view)>& edit) {
    std::string target = path;
    mode_t mode = 0644;
    std::string text;
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    // Only "no such file" counts as missing; an unreadable folder, for one, is a failure and must
    // not lead to a fresh file.
    if (!exists && errno != ENOENT) return false;
    if (!exists && whenMissing == WhenMissing::LeaveAlone) return true;
    if (exists) {
        if (!S_ISREG(info.st_mode)) return false;
        // Resolves symbolic links, so that the rename replaces the file a link points to and not
        // the link itself. The buffer is malloc'ed and freed here.
        char* real = realpath(path.c_str(), nullptr);
        if (real == nullptr) return false;
        target = real;
        std::free(real);
        mode = info.st_mode & 07777;
        std::ifstream in(target, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in) return false;
        text = content.str();
    }

    // A missing file is edited as empty text, and is then created whatever the result.
    const std::string edited = edit(text);
    if (exists && edited == text) return true;

    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // In the target's own folder, as rename cannot cross file systems: /h/m.list gives
    // /h/.m.list.XXXXXX, where mkstemp fills in the X's.
    std::string temp = target.substr(0, nameStart) + "." + target.substr(nameStart) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp makes the file for its owner alone; fchmod gives it the old file's mode, or 0644 for
    // a new one, regardless of the umask.
    bool written = fchmod(fd, mode) == 0;
    for (size_t done = 0; written && done < edited.size();) {
        // write may take only part of the data or be interrupted, so it goes on from done until
        // all is out.
        const ssize_t count = write(fd, edited.data() + done, edited.size() - done);
        if (count < 0 && errno == EINTR) continue;
        written = count > 0;
        if (written) done += static_cast<size_t>(count);
    }
    // The calls stand left of && so that they run even after a failed write; the other way round,
    // the descriptor would stay open. Syncing before the rename keeps a crash from leaving the new
    // name on unwritten data.
    written = fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    if (!written || std::rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace zubri::remover
