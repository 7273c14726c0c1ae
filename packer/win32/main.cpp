// Packer.exe: packs chosen files or folders into .zub archives; paths on the command line are packed as
// a drop onto the window packs them.
#include "packer/PackerCommandLine.h"
#include "packer/win32/DesktopServices.h"
#include "packer/win32/PackerWindow.h"
#include "platform/ProgramArguments.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>

#include <cstdlib>

using namespace zubri;

namespace {

// Text for whoever started the program: its standard output or error when it has one (a console, a
// pipe), otherwise a message box.
void Tell(const std::string& text, DWORD stream, UINT icon)
{
    const HANDLE handle = ::GetStdHandle(stream);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return;
    win32window::ShowMessageBox(nullptr, text, "Packer", MB_OK | icon);
}

std::string CurrentFolder()
{
    std::wstring folder(::GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return win32packer::FromWindowsPath(folder);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    std::vector<std::string> arguments = platform::ProgramArguments(__argc, __argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    const PackerArguments parsed = ParsePackerArguments(arguments, CurrentFolder());
    if (parsed.action == PackerArguments::Action::Help) {
        Tell(kPackerUsage, STD_OUTPUT_HANDLE, MB_ICONINFORMATION);
        return 0;
    }
    if (parsed.action == PackerArguments::Action::Refuse) {
        Tell("Packer: " + parsed.error + "\n" + kPackerUsage, STD_ERROR_HANDLE, MB_ICONERROR);
        return 2;
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    // The choosers are COM objects that want a single-threaded apartment.
    ::OleInitialize(nullptr);
    {
        win32packer::DesktopChoosers choosers;
        win32packer::DesktopMessages messages;
        win32packer::DesktopShell shell;
        win32packer::PackerWindow window({&choosers, &messages, &shell});
        window.RunModal(instance, parsed.items);
    }
    ::OleUninitialize();
    return 0;
}
