// The Packer's command line:  Packer [--] [PATH...]  or --help. Plain C++, no Qt.
#pragma once

#include "platform/HelpOption.h"

#include <string>
#include <vector>

namespace zubri {

struct PackerArguments {
    enum class Action { Run, Help, Refuse };
    Action action = Action::Run;
    std::vector<std::string> items;   // absolute paths, in the given order; packed as a drop packs them
    std::string error;                // Refuse: what was wrong, in one English line
};

inline constexpr const char* kPackerUsage =
    "Usage: Packer [PATH...]\n"
    "Opens the Packer window. Given files or folders, it packs them into one archive as a drop onto\n"
    "the window does: the save chooser proposes the archive beside the first PATH and asks for its name.\n"
    "  -h, --help     show this help and exit\n"
    "  --             every argument after it is a PATH\n";

// Reads the arguments after the program's own path. A relative PATH is taken from currentFolder;
// "." and ".." and a trailing "/" name the folder itself, so  Packer .  packs the current folder
// under its own name. Empty arguments are passed over. An unknown option refuses the whole line.
PackerArguments ParsePackerArguments(const std::vector<std::string>& arguments, const std::string& currentFolder);

} // namespace zubri
