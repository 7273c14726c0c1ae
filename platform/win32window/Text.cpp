/*
 * Moves text between UTF-8 strings and wide Win32 controls, measures it in a control's own font
 * and shapes it for display. ElideMiddle measures each trial cut with TextWidth, so its result
 * fits only that control with its current font. WithNativeSeparators works on plain strings and
 * touches no window.
 */
#include "platform/win32window/Window.h"

#include <algorithm>

namespace zubri::win32window {

std::wstring LoadResourceString(HINSTANCE module, UINT id)
{
    // With a zero-length buffer LoadStringW hands back a pointer into the resource itself.
    const wchar_t* text = nullptr;
    const int length = ::LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return std::wstring(text, static_cast<size_t>(length));
}

std::string WindowText(HWND window)
{
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) return {};
    // One more for the terminating null. The reported length can exceed the real text, so the
    // string is cut below to what was copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return Utf8(text);
}

std::string ControlText(HWND dialog, int controlId)
{
    return WindowText(::GetDlgItem(dialog, controlId));
}

void SetTextOf(HWND window, std::string_view utf8)
{
    ::SetWindowTextW(window, Wide(utf8).c_str());
}

void SetControlText(HWND dialog, int controlId, std::string_view utf8)
{
    ::SetDlgItemTextW(dialog, controlId, Wide(utf8).c_str());
}

int TextWidth(HWND control, const std::wstring& text)
{
    const HDC dc = ::GetDC(control);
    // A DC from GetDC starts with the system font, so the control's font is selected for measuring
    // and the old one put back before release.
    const HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    return size.cx;
}

std::wstring ElideMiddle(HWND control, const std::wstring& text, int width)
{
    if (TextWidth(control, text) <= width) return text;
    // The most characters kept, half from each end, that still fit beside the ellipsis.
    size_t low = 0, high = text.size();
    while (low < high) {
        // Rounding up lets the search end: with low 4 and high 5 it tries 5, and either outcome
        // closes the gap. For keep = 5, three characters come from the front and two from the end.
        const size_t keep = (low + high + 1) / 2;
        const std::wstring cut = text.substr(0, (keep + 1) / 2) + L"…" + text.substr(text.size() - keep / 2);
        if (TextWidth(control, cut) <= width)
            low = keep;
        else
            high = keep - 1;
    }
    return text.substr(0, (low + 1) / 2) + L"…" + text.substr(text.size() - low / 2);
}

std::string WithNativeSeparators(std::string text, const std::vector<std::string>& paths)
{
    // A message names a path whole or its folder ("文件在: C:/x" for C:/x/a.zub): the folders above
    // each path count as well.
    for (const std::string& path : paths) {
        // For C:/x/a.zub, end runs 10, 4, 2: the whole path, C:/x, then C:, which has no slash and
        // ends the loop. Testing end > 0 keeps end - 1 from wrapping.
        for (size_t end = path.size(); end != std::string::npos && end > 0; end = path.rfind('/', end - 1)) {
            const std::string_view part = std::string_view(path).substr(0, end);
            if (part.find('/') == std::string_view::npos) break;
            // The replacement keeps the length, so positions in text stay valid while the search
            // goes on.
            for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
                std::replace(text.begin() + static_cast<std::ptrdiff_t>(at),
                             text.begin() + static_cast<std::ptrdiff_t>(at + part.size()), '/', '\\');
        }
    }
    return text;
}

} // namespace zubri::win32window
