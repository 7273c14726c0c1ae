#include "platform/win32window/Window.h"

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

} // namespace zubri::win32window
