// A console program's arguments as UTF-8, and its console set up for UTF-8 output.
#pragma once

#include <string>
#include <vector>

namespace zubri::platform {

#ifdef _WIN32
// The wide command line (GetCommandLineW split as the C runtime splits it) in UTF-8, with "\" as "/"
// (the layer's separator; no Windows name holds a backslash); argc and argv, in the ANSI code page,
// are not used: they lose every character the code page lacks. A drive-relative argument ("Z:name",
// "Z:") is made absolute against that drive's current folder, as Windows resolves it.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Text written to the console is UTF-8 (what the program writes is UTF-8 throughout).
void UseUtf8Console();
#else
inline std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }
inline void UseUtf8Console() {}
#endif

} // namespace zubri::platform
