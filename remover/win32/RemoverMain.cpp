// Remover.exe: asks whether to uninstall Zubri and, if so, removes what the installer made for this user
// (remover/WindowsRemoval.h).
#include "remover/RemoverTexts.h"
#include "remover/WindowsRemoval.h"
#include "remover/win32/RemoverWindow.h"

#include <string>
#include <string_view>

namespace {

namespace remover = zubri::remover;

// ZUBRI_REMOVER_PRESS=302, 301 or close answers the window without a person, for unattended uninstalls and
// the tests, as on Linux: it presses that button (or closes the window); the farewell is printed on
// stdout and its box closed.
std::string_view UnattendedPress() {
    static char press[16] = {};
    const DWORD length = ::GetEnvironmentVariableA(remover::kUnattendedPressVariable, press, sizeof press);
    if (length == 0 || length >= sizeof press) return {};
    return std::string_view(press, length);
}

// What the user is told when this Remover is not the installed one; nothing has been changed.
std::string NotRemovedText(remover::InstallationCheck check, const remover::WindowsInstallPaths& paths) {
    if (check == remover::InstallationCheck::NotInstalled) return remover::kNotInstalledText;
    return std::string(remover::kInstalledElsewhereText) + "\n" + paths.installLocation + "\n\n" +
           remover::kInstalledElsewhereAdvice;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showState) {
    const std::string_view press = UnattendedPress();
    // Only the installed Remover asks: a copy elsewhere would delete files of the same names there and
    // the installation's entries with them.
    remover::WindowsRemovalCalls& system = remover::SystemRemovalCalls();
    const remover::WindowsInstallPaths paths = remover::LocateWindowsInstallation();
    if (const remover::InstallationCheck check = remover::CheckInstallation(paths, system);
        check != remover::InstallationCheck::Ours) {
        remover::ShowRemoverMessage(remover::kNotRemovedCaption, NotRemovedText(check, paths), !press.empty());
        return 0;
    }
    remover::RemoverActions actions;
    actions.remove = [&system, &paths] {
        const remover::WindowsInstallPaths known = remover::WithinKnownPlaces(paths, system);
        remover::RunWindowsRemoval(remover::ListWindowsRemovalSteps(known), system);
    };
    actions.exit = [](int code) { ::ExitProcess(static_cast<UINT>(code)); };
    actions.answerFarewell = !press.empty();
    const HWND window = remover::CreateRemoverWindow(instance, showState, std::move(actions));
    if (window == nullptr) return 0;

    if (press == "close")
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    else if (press == "301" || press == "302")
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(press == "301" ? remover::kKeepCommand : remover::kUninstallCommand, BN_CLICKED), 0);

    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
