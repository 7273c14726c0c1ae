/*
 * Shows the Remover's window and its message boxes with plain Win32 calls. CreateRemoverWindow
 * stores the caller's actions in g_window, creates the main window and then its children; from
 * there WindowProcedure turns button commands into those actions. Keeping calls exit at once,
 * while uninstalling runs the removal, shows the farewell and then calls exit. Handles, font and
 * actions sit in the single g_window, so the code serves one window per process.
 * ShowRemoverMessage needs no window and can also be called before one exists.
 */
#include "remover/win32/RemoverWindow.h"

#include "remover/Centring.h"
#include "remover/RemoverTexts.h"
#include "remover/win32/RemoverResources.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

namespace remover = zubri::remover;
using zubri::win32window::Wide;

// The template's sizes in pixels at 96 dots per inch; the window scales them to its monitor.
constexpr int kOuterWidth = 660;
// Outer sizes include the title bar and borders, while the child layouts below count from the
// client area's corner.
constexpr int kOuterHeight = 160;
constexpr int kFontCellHeight = 12;
struct ChildLayout {
    int x, y, width, height;
};
constexpr ChildLayout kDescriptionLayout{20, 20, 600, 36};
constexpr ChildLayout kUninstallLayout{120, 66, 160, 35};
constexpr ChildLayout kKeepLayout{300, 66, 160, 35};

// The handles stay null until CreateRemoverWindow fills them. The font belongs to this struct:
// LayOutChildren replaces it and deletes the one before.
struct Window {
    HWND main = nullptr;
    HWND description = nullptr;
    HWND uninstallButton = nullptr;
    HWND keepButton = nullptr;
    HFONT font = nullptr;
    remover::RemoverActions actions;
};
Window g_window;

// MulDiv rounds to the nearest pixel: 35 at 120 dpi is 43.75 and becomes 44; at 96 dpi sizes are
// unchanged.
int Scaled(int pixels, UINT dpi) { return ::MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// The height is passed as a positive number, which CreateFontW takes as cell height; a negative
// one would mean character height. The caller must delete the font.
HFONT CreateTextFont(UINT dpi) {
    // 宋体 at a cell height of 12 pixels (at 96 dpi), GB2312, fixed pitch of the modern family.
    return ::CreateFontW(Scaled(kFontCellHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"宋体");
}

void PlaceChild(HWND child, const ChildLayout& layout, UINT dpi) {
    ::SetWindowPos(child, nullptr, Scaled(layout.x, dpi), Scaled(layout.y, dpi), Scaled(layout.width, dpi),
                   Scaled(layout.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Places the three children and gives them the font for the window's current dots per inch.
void LayOutChildren(UINT dpi) {
    PlaceChild(g_window.description, kDescriptionLayout, dpi);
    PlaceChild(g_window.uninstallButton, kUninstallLayout, dpi);
    PlaceChild(g_window.keepButton, kKeepLayout, dpi);
    const HFONT previous = g_window.font;
    g_window.font = CreateTextFont(dpi);
    for (HWND child : {g_window.description, g_window.uninstallButton, g_window.keepButton})
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(g_window.font), TRUE);
    // WM_SETFONT does not hand the font over, so it is deleted here, and only after all three
    // children have switched to the new one. At the first layout there is none to delete.
    if (previous != nullptr) ::DeleteObject(previous);
}

// The window 20 pixels above the centre of the desktop, never above its top edge.
void Centre(HWND window) {
    RECT desktop{};
    RECT outer{};
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    ::GetWindowRect(window, &outer);
    const remover::Position position =
        remover::CentredPosition(desktop.right - desktop.left, desktop.bottom - desktop.top,
                                 outer.right - outer.left, outer.bottom - outer.top);
    ::SetWindowPos(window, HWND_TOP, position.x, position.y, 0, 0, SWP_NOSIZE);
}

// Needs g_window.main. The child starts with no size until LayOutChildren places it, and its id,
// passed in the menu parameter, comes back in the low word of WM_COMMAND.
HWND CreateChild(const wchar_t* className, const char* text, DWORD style, int id) {
    return ::CreateWindowExW(0, className, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                             g_window.main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleW(nullptr), nullptr);
}

void PrintLine(std::string_view line) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // A windowed program started without redirected output may have no standard output; the line
    // is then dropped.
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    const std::string text = std::string(line) + "\n";
    DWORD written = 0;
    ::WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Unattended: presses the OK button of the message box this thread shows. The box's own message loop
// dispatches the thread timer that calls this.
BOOL CALLBACK AnswerMessageBox(HWND window, LPARAM) {
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    // "#32770" is the window class of system dialogs, message boxes among them. A box not yet
    // visible is left to a later tick. Posting lets the enumeration finish before the box closes.
    if (std::wcscmp(className, L"#32770") == 0 && ::IsWindowVisible(window))
        ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

void CALLBACK AnswerMessageBoxes(HWND, UINT, UINT_PTR, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), AnswerMessageBox, 0);
}

void ShowFarewell() {
    remover::ShowRemoverMessage(remover::kFarewellCaption, remover::kFarewellText, g_window.actions.answerFarewell);
}

// Runs on the window's thread, so the window handles no input until the removal returns. An empty
// remove is skipped, but exit is called unchecked here and in WindowProcedure and must be set.
void Uninstall() {
    if (g_window.actions.remove) g_window.actions.remove();
    ShowFarewell();
    g_window.actions.exit(0);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Concerns only clicks and moves on the main window's own surface; the buttons receive their
    // mouse messages themselves.
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        return 0;
    // Closing the window gets here through DefWindowProcW, which destroys it on WM_CLOSE. The
    // message loop then ends with code 0 and nothing is removed.
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    // Nothing is drawn, but BeginPaint must still run: it erases the background and validates the
    // region, without which Windows would keep sending WM_PAINT.
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        ::BeginPaint(window, &paint);
        ::EndPaint(window, &paint);
        return 0;
    }
    // Reached by a click and by the command wWinMain posts for an unattended run; only the id in
    // the low word is looked at.
    case WM_COMMAND:
        if (LOWORD(wParam) == remover::kKeepCommand) g_window.actions.exit(0);
        if (LOWORD(wParam) == remover::kUninstallCommand) Uninstall();
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: the size Windows suggests, children and font to match.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // This message may come while the window is first shown or centred, before the children
        // exist; CreateRemoverWindow lays them out afterwards at the window's dpi then.
        if (g_window.description != nullptr) LayOutChildren(HIWORD(wParam));
        return 0;
    }
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(REMOVER_LARGE_ICON));
    windowClass.hIconSm = ::LoadIconW(instance, MAKEINTRESOURCEW(REMOVER_SMALL_ICON));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A class background given as a system colour is its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = remover::kRemoverClassName;
    ::RegisterClassExW(&windowClass);
}

} // namespace


namespace zubri::remover {

void ShowRemoverMessage(const char* caption, const std::string& text, bool answer) {
    UINT_PTR answering = 0;
    if (answer) {
        PrintLine(caption);
        PrintLine(text);
        // Must be set before ShowMessageBox, which returns only once the box is closed. With no
        // window given, it is a timer of this thread that ticks every 20 milliseconds inside the
        // box's own loop.
        answering = ::SetTimer(nullptr, 0, 20, AnswerMessageBoxes);
    }
    zubri::win32window::ShowMessageBox(nullptr, text, caption, MB_OK);
    if (answering != 0) ::KillTimer(nullptr, answering);
}

HWND CreateRemoverWindow(HINSTANCE instance, int showState, RemoverActions actions) {
    // Stored first, since WindowProcedure already receives messages while the window is being
    // created.
    g_window.actions = std::move(actions);
    RegisterWindowClass(instance);
    // The window's monitor is not known before it exists, so the system's dpi sizes the frame; the
    // children below use the window's own.
    const UINT systemDpi = ::GetDpiForSystem();
    g_window.main = ::CreateWindowExW(0, kRemoverClassName, Wide(kWindowTitle).c_str(), WS_OVERLAPPEDWINDOW,
                                      CW_USEDEFAULT, 0, Scaled(kOuterWidth, systemDpi),
                                      Scaled(kOuterHeight, systemDpi), nullptr, nullptr, instance, nullptr);
    if (g_window.main == nullptr) return nullptr;
    ::ShowWindow(g_window.main, showState);
    Centre(g_window.main);

    g_window.description = CreateChild(L"Static", kDescriptionText, SS_LEFT, kDescriptionControlId);
    g_window.uninstallButton = CreateChild(L"Button", kUninstallButtonText, BS_PUSHBUTTON, kUninstallCommand);
    g_window.keepButton = CreateChild(L"Button", kKeepButtonText, BS_PUSHBUTTON, kKeepCommand);
    LayOutChildren(::GetDpiForWindow(g_window.main));
    ::UpdateWindow(g_window.main);
    return g_window.main;
}

} // namespace zubri::remover
