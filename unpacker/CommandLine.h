// The Unpacker's command line: which archives, if any, the program extracts by itself at start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubri {

// Reads the whole command line (the program's own path included) the way the shell's open action
// writes it: the archive path follows a "|". Without a "|" there is no archive (nullopt). Otherwise
// the text after the first "|" is taken, or, when that text holds another "|", the text after this
// second one (further bars included); its last character, the closing quotation mark of the quoted
// argument, is dropped. The path is not checked here.
std::optional<std::string> ArchiveFromCommandLine(std::string_view commandLine);

// Builds the command line that ArchiveFromCommandLine reads from the program's argument list.
//
// The shell association starts the program as  "<program>" "|<archive>" . A Linux file manager
// starts it as  Unpacker <archive>  instead (the desktop entry's %f), so the argument list is put
// into the same shape, and both ways extract the archive alike:
//  - Only the last argument counts: it is the document the program was opened with. With no
//    argument (or an empty one) the line holds no "|" and nothing is extracted by itself.
//  - An argument that begins with "|" is already in the association's form and is used as it is.
//  - Any other argument is a path: made absolute against currentFolder (a path without a folder
//    could not be extracted "where it lies") and written after two bars, "||<path>". The rule then
//    takes everything after the second bar, so a Linux name that itself holds "|" comes through whole.
//  - Every argument is written inside quotation marks, whose closing one the rule drops.
//  - Bars in the program's own path are left out of the line: the rule would read them as the start
//    of the archive path, and the program path is there only to keep the line's shape.
std::string CommandLineFromArguments(const std::string& programPath, const std::vector<std::string>& arguments,
                                     const std::string& currentFolder);

// The archives the program extracts by itself, from its argument list: a file manager passes every
// file the user opened at once (the desktop entry's %F). Each argument is read as the only document
// of a command line above, so each gives the archive it would give alone; empty arguments give none.
std::vector<std::string> ArchivesFromArguments(const std::string& programPath,
                                               const std::vector<std::string>& arguments,
                                               const std::string& currentFolder);

} // namespace zubri

namespace zubri {

// What the Unpacker was asked on its command line:  Unpacker [--new-folder] [--] [ARCHIVE...]  or --help.
struct UnpackerArguments {
    enum class Action { Run, Help, Refuse };
    Action action = Action::Run;
    bool newFolder = false;               // each archive into a new folder named after it
    std::vector<std::string> documents;   // the archive arguments as given; see ArchivesFromArguments
    std::string error;                    // Refuse: what was wrong, in one English line
};

inline constexpr const char* kUnpackerUsage =
    "Usage: Unpacker [--new-folder] [ARCHIVE...]\n"
    "Opens the Unpacker window. Given archives, it extracts them all in one job a second after the\n"
    "window opens, each into the folder that holds it.\n"
    "  --new-folder   extract each archive into a new folder beside it, named after the archive up to\n"
    "                 its first dot (photos.2020.zub goes into photos/)\n"
    "  -h, --help     show this help and exit\n"
    "  --             every argument after it is an archive\n";

// Reads the arguments after the program's own path. Options come anywhere before "--"; an argument
// in the shell association's "|" form is an archive. An unknown option refuses the whole line, so
// a typing error never starts a job.
UnpackerArguments ParseUnpackerArguments(const std::vector<std::string>& arguments);

} // namespace zubri
