// The POSIX side of RunProgram (the Windows side: tests/win32/ChildProcess.cpp).
#include "tests/support/ChildProcess.h"

#include <array>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zubri::testing {
namespace {

std::string ReadToEnd(int fd)
{
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) text.append(buffer.data(), static_cast<size_t>(n));
    ::close(fd);
    return text;
}

} // namespace

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder)
{
    int output[2];
    int errors[2];
    // A failed pipe returns the default outcome, whose status is -1.
    if (::pipe(output) != 0) return {};
    if (::pipe(errors) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The folder is entered before execv, so a relative program path is resolved from there.
        // Status 120 means the folder could not be entered, 121 that the program could not be
        // started.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(120);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        for (const int fd : {output[0], output[1], errors[0], errors[1]}) ::close(fd);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(121);
    }
    ::close(output[1]);
    ::close(errors[1]);
    ProgramOutcome outcome;
    // Both pipes are drained at once. Read one after the other, a child filling the second pipe
    // would block while the parent waited for the first to end.
    std::thread errorReader([&] { outcome.errors = ReadToEnd(errors[0]); });
    outcome.output = ReadToEnd(output[0]);
    errorReader.join();
    int status = 0;
    // After a failed fork there is nothing to reap, and the status stays -1.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return outcome;
    // An exit with 3 gives 3, while death by SIGKILL (9) gives 109.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    return outcome;
}

} // namespace zubri::testing
