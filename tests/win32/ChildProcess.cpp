// The Windows side of RunProgram: CreateProcessW with a command line quoted the way the C runtime and
// CommandLineToArgvW split it, stdout and stderr read through pipes.
#include "tests/support/ChildProcess.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace zubri::testing {
namespace {

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

// One argument as the receiving side splits it back: backslashes are literal except before a quote.
std::wstring Quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::string ReadToEnd(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    ::CloseHandle(pipe);
    return text;
}

// A pipe whose writing end the child inherits.
bool MakePipe(HANDLE& readEnd, HANDLE& writeEnd)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

} // namespace

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder)
{
    std::wstring command = Quoted(Wide(program));
    for (const std::string& argument : arguments) command += L" " + Quoted(Wide(argument));
    HANDLE outputRead = nullptr, outputWrite = nullptr, errorsRead = nullptr, errorsWrite = nullptr;
    if (!MakePipe(outputRead, outputWrite)) return {};
    if (!MakePipe(errorsRead, errorsWrite)) {
        ::CloseHandle(outputRead);
        ::CloseHandle(outputWrite);
        return {};
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorsWrite;
    PROCESS_INFORMATION process{};
    const std::wstring application = Wide(program);
    const std::wstring directory = Wide(folder);
    // A process that dies before its start-up is done makes CreateProcessW fail; under Wine on a busy
    // machine that happens now and then before any of the program's own code runs, so a start is tried
    // again. A program that started and failed is never run twice.
    DWORD startError = 0;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = ::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   folder.empty() ? nullptr : directory.c_str(), &startup, &process);
        if (!started) startError = ::GetLastError();
    }
    ::CloseHandle(outputWrite);
    ::CloseHandle(errorsWrite);
    ProgramOutcome outcome;
    std::thread errorReader([&] { outcome.errors = ReadToEnd(errorsRead); });
    outcome.output = ReadToEnd(outputRead);
    errorReader.join();
    if (!started) {
        outcome.errors += program + " did not start (CreateProcessW error " + std::to_string(startError) + ")";
        return outcome;
    }
    if (startError != 0) std::fprintf(stderr, "%s started only when tried again (CreateProcessW error %lu)\n",
                                      program.c_str(), static_cast<unsigned long>(startError));
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    if (::GetExitCodeProcess(process.hProcess, &status)) outcome.status = static_cast<int>(status);
    else outcome.errors += "GetExitCodeProcess error " + std::to_string(::GetLastError());
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return outcome;
}

} // namespace zubri::testing
