#include "platform/ProgramArguments.h"

#include "platform/win32/Native.h"

#include <shellapi.h>

namespace zubri::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        // The layer's paths separate with "/"; no Windows name holds a backslash, so none is lost.
        std::string argument = Utf8(wide[i]);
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
