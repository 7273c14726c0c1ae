#include "platform/ProgramArguments.h"

#include "platform/win32/Native.h"

#include <shellapi.h>

namespace zubri::platform {
namespace {

// "Z:name" and "Z:" name a place in drive Z's current folder, which only Windows knows (the process
// keeps one current folder per drive). Split at the last separator as they stand, they would give no
// folder and the name "Z:name", a file with a colon (on NTFS a stream of the file "Z").
bool IsDriveRelative(std::wstring_view argument)
{
    const wchar_t drive = static_cast<wchar_t>(argument.empty() ? 0 : argument[0] | 0x20);
    return argument.size() >= 2 && drive >= L'a' && drive <= L'z' && argument[1] == L':' &&
           (argument.size() == 2 || (argument[2] != L'\\' && argument[2] != L'/'));
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        // The layer's paths separate with "/"; no Windows name holds a backslash, so none is lost.
        const std::wstring given = wide[i];
        std::string argument = Utf8(i > 0 && IsDriveRelative(given) ? FullPathName(given).value_or(given) : given);
        for (char& c : argument)
            if (c == '\\') c = '/';
        arguments.push_back(std::move(argument));
    }
    ::LocalFree(wide);
    return arguments;
}

void UseUtf8Console()
{
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

} // namespace zubri::platform
