// Running a program (zub) as a user runs it, on every system: its arguments one by one, no shell between.
#pragma once

#include <string>
#include <vector>

namespace zubri::testing {

struct ProgramOutcome {
    int status = -1;        // the exit status; on POSIX 100 + the signal that ended it
    std::string output;     // what it wrote to stdout
    std::string errors;     // what it wrote to stderr
};

// Runs the program in the folder (the current one when empty) and waits for it to end.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder = {});

} // namespace zubri::testing
