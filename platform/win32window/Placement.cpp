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
    if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &over);

    const LONG width = own.right - own.left;
    const LONG height = own.bottom - own.top;
    LONG left = over.left + (over.right - over.left - width) / 2;
    LONG top = over.top + (over.bottom - over.top - height) / 2;
    // Inside the work area; a window larger than it keeps its top-left corner on screen.
    left = std::max(area.left, std::min(left, area.right - width));
    top = std::max(area.top, std::min(top, area.bottom - height));
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

UINT DpiOf(HWND window)
{
    const UINT dpi = ::GetDpiForWindow(window);
    return dpi != 0 ? dpi : 96;
}

} // namespace zubri::win32window
