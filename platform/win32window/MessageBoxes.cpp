#include "platform/win32window/Window.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zubri::win32window {
namespace {

// The words the box's buttons get, by button ID; empty keeps the system's word.
struct ButtonWords {
    std::wstring ok = L"确定";
    std::wstring cancel = L"取消";
    std::wstring yes = L"是";
    std::wstring no = L"否";
};

RECT RectIn(HWND parent, HWND child)
{
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool IsPushButton(HWND control)
{
    wchar_t name[16] = {};
    ::GetClassNameW(control, name, 16);
    const LONG type = ::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    // Not IsWindowVisible: the box itself is not shown yet.
    return _wcsicmp(name, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) &&
           (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
}

// The box's text: the largest static control that is not its icon.
HWND MessageText(HWND box)
{
    HWND text = nullptr;
    LONG largest = -1;
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        ::GetClassNameW(child, name, 16);
        if (_wcsicmp(name, L"Static") != 0 || (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
        const RECT rect = RectIn(box, child);
        const LONG area = (rect.right - rect.left) * (rect.bottom - rect.top);
        if (area > largest) {
            largest = area;
            text = child;
        }
    }
    return text;
}

void Resize(HWND window, int dx, int dy)
{
    RECT frame{};
    ::GetWindowRect(window, &frame);
    ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::vector<HWND> ButtonsOf(HWND box)
{
    std::vector<HWND> buttons;
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        if (IsPushButton(child)) buttons.push_back(child);
    std::sort(buttons.begin(), buttons.end(), [&](HWND a, HWND b) { return RectIn(box, a).left < RectIn(box, b).left; });
    return buttons;
}

// Whether the row of buttons stands in the middle of the box (otherwise against its right edge).
bool RowCentred(HWND box, const std::vector<HWND>& buttons)
{
    if (buttons.empty()) return true;
    RECT client{};
    ::GetClientRect(box, &client);
    return std::abs(RectIn(box, buttons.front()).left - (client.right - RectIn(box, buttons.back()).right)) <= 2;
}

// The box sizes its buttons for the system's own words; each gets the width its new words need, and the
// row is laid out again as it stood (centred, or against the right edge), the box widened if need be.
void FitButtons(HWND box)
{
    const std::vector<HWND> buttons = ButtonsOf(box);
    if (buttons.empty()) return;
    RECT client{};
    ::GetClientRect(box, &client);
    const RECT first = RectIn(box, buttons.front());
    const RECT last = RectIn(box, buttons.back());
    const int leftMargin = first.left;
    const int rightMargin = client.right - last.right;
    const bool centred = RowCentred(box, buttons);
    const int gap = buttons.size() > 1 ? RectIn(box, buttons[1]).left - first.right : 0;
    const int padding = TextWidth(buttons.front(), L"0000");   // two characters' room on each side

    std::vector<int> widths;
    int row = 0;
    bool changed = false;
    for (HWND button : buttons) {
        const RECT rect = RectIn(box, button);
        const int needed = TextWidth(button, Wide(WindowText(button))) + padding;
        widths.push_back(std::max<int>(rect.right - rect.left, needed));
        changed = changed || widths.back() != rect.right - rect.left;
        row += widths.back();
    }
    if (!changed) return;
    row += gap * static_cast<int>(buttons.size() - 1);
    const int margin = std::min(leftMargin, rightMargin);
    if (row + 2 * margin > client.right) {
        Resize(box, row + 2 * margin - client.right, 0);
        ::GetClientRect(box, &client);
    }
    int left = centred ? (client.right - row) / 2 : client.right - rightMargin - row;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const RECT rect = RectIn(box, buttons[i]);
        ::MoveWindow(buttons[i], left, rect.top, widths[i], rect.bottom - rect.top, TRUE);
        left += widths[i] + gap;
    }
}

// A text taller than the work area leaves it, buttons and all: it is shown instead in a read-only edit
// control as high as the work area allows, which scrolls, widened by its scroll bar; the controls below
// it move up, and one beside it (the icon) keeps to its top.
void FitHeight(HWND box)
{
    RECT frame{};
    ::GetWindowRect(box, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const int excess = (frame.bottom - frame.top) - (monitor.rcWork.bottom - monitor.rcWork.top);
    const HWND text = MessageText(box);
    if (excess <= 0 || text == nullptr) return;
    const RECT place = RectIn(box, text);
    const int height = place.bottom - place.top - excess;
    if (height <= 0) return;
    const int scrollBar = ::GetSystemMetricsForDpi(SM_CXVSCROLL, DpiOf(box));
    const int shift = RowCentred(box, ButtonsOf(box)) ? scrollBar / 2 : scrollBar;

    std::wstring lines;
    for (wchar_t c : Wide(WindowText(text))) {
        if (c == L'\n' && (lines.empty() || lines.back() != L'\r')) lines += L'\r';
        lines += c;
    }
    const HWND scrolling = ::CreateWindowExW(
        0, L"Edit", lines.c_str(), WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY,
        place.left, place.top, place.right - place.left + scrollBar, height, box, nullptr, nullptr, nullptr);
    if (scrolling == nullptr) return;
    ::SendMessageW(scrolling, WM_SETFONT, ::SendMessageW(text, WM_GETFONT, 0, 0), FALSE);
    ::ShowWindow(text, SW_HIDE);
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (child == scrolling || child == text) continue;
        RECT rect = RectIn(box, child);
        if (rect.top >= place.bottom)
            ::OffsetRect(&rect, shift, -excess);
        else if (rect.bottom > place.top + height)
            ::OffsetRect(&rect, 0, place.top - rect.top);
        else
            continue;
        ::MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    }
    Resize(box, scrollBar, -excess);
}

void Reword(HWND box, const ButtonWords& words)
{
    for (const auto& [id, text] : {std::pair{IDOK, &words.ok}, std::pair{IDCANCEL, &words.cancel},
                                   std::pair{IDYES, &words.yes}, std::pair{IDNO, &words.no}})
        if (HWND button = ::GetDlgItem(box, id); button != nullptr && !text->empty())
            ::SetWindowTextW(button, text->c_str());
}

// Once the box has laid itself out (its WM_INITDIALOG), before it is shown: its words, its size, its
// place. Then the box goes on as the system made it.
LRESULT CALLBACK BoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR words)
{
    if (message != WM_INITDIALOG) return ::DefSubclassProc(box, message, wParam, lParam);
    const LRESULT result = ::DefSubclassProc(box, message, wParam, lParam);
    Reword(box, *reinterpret_cast<const ButtonWords*>(words));
    FitHeight(box);
    FitButtons(box);
    CentreWindow(box);
    ::RemoveWindowSubclass(box, BoxProcedure, id);
    return result;
}

// A message box is made and shown inside MessageBoxW; a hook of this thread sees it made, before its
// WM_INITDIALOG, and takes its messages until that has been handled.
thread_local HHOOK tBoxHook = nullptr;
thread_local const ButtonWords* tBoxWords = nullptr;

LRESULT CALLBACK OnWindowMade(int code, WPARAM wParam, LPARAM lParam)
{
    const HHOOK hook = tBoxHook;
    if (code == HCBT_CREATEWND && tBoxWords != nullptr) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t name[16] = {};
        ::GetClassNameW(window, name, 16);
        if (std::wstring_view(name) == L"#32770") {
            ::SetWindowSubclass(window, BoxProcedure, 1, reinterpret_cast<DWORD_PTR>(tBoxWords));
            tBoxWords = nullptr;
            ::UnhookWindowsHookEx(tBoxHook);
            tBoxHook = nullptr;
        }
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

int ShowWithWords(HWND owner, std::string_view text, std::string_view caption, UINT type, const ButtonWords& words)
{
    tBoxWords = &words;
    tBoxHook = ::SetWindowsHookExW(WH_CBT, OnWindowMade, nullptr, ::GetCurrentThreadId());
    const int answer = ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), type);
    if (tBoxHook != nullptr) ::UnhookWindowsHookEx(tBoxHook);   // the box never showed
    tBoxHook = nullptr;
    tBoxWords = nullptr;
    return answer;
}

} // namespace

int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type)
{
    return ShowWithWords(owner, text, caption, type, ButtonWords{});
}

bool AskChoice(HWND owner, std::string_view text, std::string_view caption, std::string_view first,
               std::string_view second, UINT icon)
{
    // OK and Cancel, reworded: Esc and the close box give Cancel, which is the second answer.
    ButtonWords words;
    words.ok = Wide(first);
    words.cancel = Wide(second);
    return ShowWithWords(owner, text, caption, MB_OKCANCEL | icon, words) == IDOK;
}

} // namespace zubri::win32window
