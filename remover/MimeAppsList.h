// Edits of a mimeapps.list that touch one application in the list of one MIME type and nothing else:
// every other line keeps its bytes. Plain C++, no Qt.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zubri::remover {

// Makes desktopId the first choice for mimeType in [Default Applications]. Applications the user had
// listed there stay after it, so taking desktopId out again gives the user's line back unchanged.
std::string WithDefaultApplication(std::string_view text, std::string_view mimeType, std::string_view desktopId);

// Takes desktopId out of mimeType's lists in every section; a line left with no application goes.
std::string WithoutApplication(std::string_view text, std::string_view mimeType, std::string_view desktopId);

enum class WhenMissing { LeaveAlone, Create };

// Applies edit to the text file at path and stores the result only when the text changed. A symbolic link
// is followed and stays a link; the new text is written beside the real file and renamed over it, keeping
// its permissions, so an interrupted edit never leaves a half-written file. Returns false on failure.
bool EditTextFile(const std::string& path, WhenMissing whenMissing,
                  const std::function<std::string(std::string_view)>& edit);

} // namespace zubri::remover
