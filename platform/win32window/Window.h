// What the Win32 windows (Packer.exe, Unpacker.exe, Remover.exe) share: UTF-8 text on wide controls,
// resource strings, message boxes with Chinese buttons, centring, DPI, and a screenshot of a window into
// a PNG file for the tests. Only window code includes it (it brings <windows.h>); the engines never do.
#pragma once

#include "platform/win32/Native.h"

#include <string>
#include <string_view>
#include <vector>

namespace zubri::win32window {

using platform::Utf8;
using platform::Wide;

// ---- text ---------------------------------------------------------------------------------------

// A string resource of the module (the .rc's STRINGTABLE), empty when it is missing.
std::wstring LoadResourceString(HINSTANCE module, UINT id);
// A window's or a dialog control's text, in UTF-8.
std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int controlId);
void SetTextOf(HWND window, std::string_view utf8);
void SetControlText(HWND dialog, int controlId, std::string_view utf8);
// The width in pixels of text in the control's font, and the text cut in the middle with "…" so that it
// fits width pixels (as it stands when it fits).
int TextWidth(HWND control, const std::wstring& text);
std::wstring ElideMiddle(HWND control, const std::wstring& text, int width);
// text with every "/" that separates the components of one of paths (paths as the platform layer
// writes them, "/" between components) turned into "\", so that a message names Windows paths the
// Windows way; a "/" that belongs to none of them (a system text's "I/O") stays.
std::string WithNativeSeparators(std::string text, const std::vector<std::string>& paths);

// ---- message boxes ------------------------------------------------------------------------------

// MessageBoxW with the buttons worded in Chinese ("确定", "取消", "是", "否") whatever the system's
// language, each button wide enough for its words, the box centred on its owner and inside the work
// area: a text too tall for it scrolls. type is the MB_ flags; the result is the button's ID.
int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type);
// A question with two buttons of these texts; true for the first. Esc and the close box answer with
// the second.
bool AskChoice(HWND owner, std::string_view text, std::string_view caption, std::string_view first,
               std::string_view second, UINT icon = MB_ICONQUESTION);

// ---- placement ----------------------------------------------------------------------------------

// Centres the window on its owner when the owner is shown, otherwise on the work area of the monitor it
// is on, and keeps it inside that work area.
void CentreWindow(HWND window);
// A dialog larger than the work area of its monitor (a small screen at a large scale) is made to fit:
// its layout is scaled down by as much as it is too wide or too tall, every control keeping its place
// relative to the others. A dialog that fits is left alone.
void FitInWorkArea(HWND dialog);
// The window's dots per inch (96 at 100 %, 192 at 200 %).
UINT DpiOf(HWND window);

// ---- screenshots --------------------------------------------------------------------------------

// Writes what the window shows, frame and caption included, to a PNG file (WIC's encoder). The window
// is painted first, so a screenshot taken right after a change shows it. false with the reason in
// *error when it fails.
bool SaveWindowPng(HWND window, const std::wstring& path, std::string* error = nullptr);

} // namespace zubri::win32window
