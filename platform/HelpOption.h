// Whether a program's arguments ask for its usage: -h or --help before any "--". The windows answer it
// before their window system starts, so that it needs no display.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace zubri {

inline bool IsHelpOption(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

inline bool AsksForHelp(const std::vector<std::string>& arguments)
{
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    return std::find_if(arguments.begin(), end, IsHelpOption) != end;
}

} // namespace zubri
