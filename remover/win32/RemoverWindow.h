// Remover.exe's one window: the plain registered class "Remover" with a description and two buttons,
// keep and uninstall. What the commands do is handed in, so the tests run the window in their own process.
#pragma once

#include "platform/win32window/Window.h"

#include <functional>
#include <string>

namespace zubri::remover {

inline constexpr wchar_t kRemoverClassName[] = L"Remover";
inline constexpr int kDescriptionControlId = 0;

struct RemoverActions {
    std::function<void()> remove;      // the removal, run when the user chooses to uninstall
    std::function<void(int)> exit;     // ends the program with a code at once (Remover.exe: ExitProcess)
    bool answerFarewell = false;       // unattended: the farewell is printed on stdout and its box closed
};

// A message box without owner, an OK button only and no icon; when answer is set (unattended) its caption
// and text are printed on stdout and the box is closed.
void ShowRemoverMessage(const char* caption, const std::string& text, bool answer);

// Registers the window class, creates the window with its three children, shows it with showState and
// centres it on the desktop. nullptr when the window cannot be created.
HWND CreateRemoverWindow(HINSTANCE instance, int showState, RemoverActions actions);

} // namespace zubri::remover
