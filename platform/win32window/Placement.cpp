/*
 * Places a window on its nearest monitor and shrinks a dialog too big for that monitor.
 * CentreWindow moves without resizing and FitInWorkArea resizes without moving, so a dialog that
 * needs both has to be fitted first and centred after. Both leave the window as it is when its
 * rectangle or its monitor cannot be read.
 */
#include "platform/win32window/Window.h"

#include <algorithm>

namespace zubri::win32window {

void CentreWindow(HWND window)
{
    RECT own{};
    if (!::GetWindowRect(window, &own)) return;
    const HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) return;
    const RECT area = info.rcWork;

    RECT over = area;
    const HWND owner = ::GetWindow(window, GW_OWNER);
    // A hidden or minimised owner has no useful place on screen, so the work area stays the frame
    // to centre in.
    if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &over);

    const LONG width = own.right - own.left;
    const LONG height = own.bottom - own.top;
    // An owner spanning 100 to 900 and a window 600 wide give 100 + (800 - 600) / 2 = 200.
    LONG left = over.left + (over.right - over.left - width) / 2;
    LONG top = over.top + (over.bottom - over.top - height) / 2;
    // Inside the work area; a window larger than it keeps its top-left corner on screen.
    left = std::max(area.left, std::min(left, area.right - width));
    top = std::max(area.top, std::min(top, area.bottom - height));
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FitInWorkArea(HWND dialog)
{
    RECT frame{};
    RECT client{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetWindowRect(dialog, &frame) || !::GetClientRect(dialog, &client) ||
        !::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    const LONG tooWide = std::max<LONG>(0, (frame.right - frame.left) - (work.right - work.left));
    const LONG tooHigh = std::max<LONG>(0, (frame.bottom - frame.top) - (work.bottom - work.top));
    // The whole excess comes out of the client area, as the frame keeps its thickness; a client
    // area no larger than the excess would scale to nothing or below.
    if ((tooWide == 0 && tooHigh == 0) || client.right <= tooWide || client.bottom <= tooHigh) return;
    const double x = double(client.right - tooWide) / client.right;
    const double y = double(client.bottom - tooHigh) / client.bottom;
    const auto scaled = [](LONG value, double by) { return static_cast<int>(value * by + 0.5); };
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        ::GetWindowRect(child, &rect);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        // Edges are scaled, not sizes, so controls that shared an edge still share it after
        // rounding.
        const int left = scaled(rect.left, x);
        const int top = scaled(rect.top, y);
        ::MoveWindow(child, left, top, scaled(rect.right, x) - left, scaled(rect.bottom, y) - top, FALSE);
    }
    ::SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left - tooWide, frame.bottom - frame.top - tooHigh,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(dialog, nullptr, TRUE);
}

UINT DpiOf(HWND window)
{
    const UINT dpi = ::GetDpiForWindow(window);
    return dpi != 0 ? dpi : 96;
}

} // namespace zubri::win32window
