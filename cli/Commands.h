// The subcommands of zub. Each takes the arguments after its own name and returns the exit status:
// 0 everything done, 1 done but something was left out or damaged, 2 nothing could be done.
#pragma once

#include <string>
#include <vector>

namespace zubri::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitPartial = 1;
inline constexpr int kExitFailed = 2;

int RunPackCommand(const std::vector<std::string>& args);
int RunUnpackCommand(const std::vector<std::string>& args);
int RunListCommand(const std::vector<std::string>& args);
int RunTestCommand(const std::vector<std::string>& args);

// Prints "zub: <message>" on stderr.
void PrintError(const std::string& message);

} // namespace zubri::cli
