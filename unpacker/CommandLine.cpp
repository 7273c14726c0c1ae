/*
 * Packs a document argument into a quoted command line, marked by vertical bars, and reads the
 * archive path back out of such a line. The list version sends each argument through both steps,
 * so it follows the same rules as a single command line. Option parsing is separate: it sorts
 * arguments into documents and options and touches no paths.
 */
#include "unpacker/CommandLine.h"

#include "platform/HelpOption.h"

#include <algorithm>

namespace zubri {

// Takes what follows the second bar, or the first if there is just one, less its last character,
// the closing quote. From "/opt/zub" "||/a/b|c.zub" comes /a/b|c.zub: bars after the second belong
// to the path.
std::optional<std::string> ArchiveFromCommandLine(std::string_view commandLine)
{
    const size_t firstBar = commandLine.find('|');
    if (firstBar == std::string_view::npos) return std::nullopt;

    std::string_view text = commandLine.substr(firstBar + 1);
    const size_t secondBar = text.find('|');
    if (secondBar != std::string_view::npos) text = text.substr(secondBar + 1);
    if (!text.empty()) text.remove_suffix(1);
    return std::string(text);
}

namespace {

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string AbsolutePath(const std::string& path, const std::string& currentFolder)
{
    if (path.starts_with('/') || currentFolder.empty()) return path;
    return currentFolder.ends_with('/') ? currentFolder + path : currentFolder + "/" + path;
}

} // namespace

std::string CommandLineFromArguments(const std::string& programPath, const std::vector<std::string>& arguments,
                                     const std::string& currentFolder)
{
    std::string program = programPath;
    // A bar in the program's own path would be counted as the first marker and shift where the
    // document begins.
    std::erase(program, '|');
    std::string line = Quoted(program);
    if (arguments.empty() || arguments.back().empty()) return line;

    // Just the last argument is used. One that begins with a bar counts as already marked and is
    // not made absolute.
    const std::string& document = arguments.back();
    if (document.starts_with('|')) return line + " " + Quoted(document);
    return line + " " + Quoted("||" + AbsolutePath(document, currentFolder));
}

std::vector<std::string> ArchivesFromArguments(const std::string& programPath,
                                               const std::vector<std::string>& arguments,
                                               const std::string& currentFolder)
{
    std::vector<std::string> archives;
    // Arguments go in one at a time because the line builder looks at the last one alone. Empty
    // ones yield no archive and are dropped; order and duplicates are kept.
    for (const std::string& argument : arguments) {
        const std::optional<std::string> archive =
            ArchiveFromCommandLine(CommandLineFromArguments(programPath, {argument}, currentFolder));
        if (archive && !archive->empty()) archives.push_back(*archive);
    }
    return archives;
}

} // namespace zubri

namespace zubri {

UnpackerArguments ParseUnpackerArguments(const std::vector<std::string>& arguments)
{
    UnpackerArguments parsed;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // After "--" even an argument such as -x.zub is a document.
        if (optionsEnded || !argument.starts_with('-')) {
            parsed.documents.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (IsHelpOption(argument)) {
            // Parsing stops at the first help or unknown option, so whichever comes first decides
            // the action.
            parsed.action = UnpackerArguments::Action::Help;
            return parsed;
        } else if (argument == "--new-folder") {
            parsed.newFolder = true;
        } else {
            parsed.action = UnpackerArguments::Action::Refuse;
            parsed.error = "unknown option " + argument;
            return parsed;
        }
    }
    return parsed;
}

} // namespace zubri
