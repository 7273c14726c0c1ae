#include "platform/win32window/Window.h"

namespace zubri::win32window {
namespace {

// The words the box's buttons get, by button ID; empty keeps the system's word.
struct ButtonWords {
    std::wstring ok = L"确定";
    std::wstring cancel = L"取消";
    std::wstring yes = L"是";
    std::wstring no = L"否";
};

// A message box is made and shown inside MessageBoxW; a hook of this thread sees it activated for the
// first time, before it is drawn, and words its buttons and centres it.
thread_local HHOOK tBoxHook = nullptr;
thread_local const ButtonWords* tBoxWords = nullptr;

LRESULT CALLBACK OnBoxActivated(int code, WPARAM wParam, LPARAM lParam)
{
    const HHOOK hook = tBoxHook;
    if (code == HCBT_ACTIVATE && tBoxWords != nullptr) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        const ButtonWords& words = *tBoxWords;
        for (const auto& [id, text] : {std::pair{IDOK, &words.ok}, std::pair{IDCANCEL, &words.cancel},
                                       std::pair{IDYES, &words.yes}, std::pair{IDNO, &words.no}})
            if (HWND button = ::GetDlgItem(box, id); button != nullptr && !text->empty())
                ::SetWindowTextW(button, text->c_str());
        CentreWindow(box);
        tBoxWords = nullptr;
        ::UnhookWindowsHookEx(tBoxHook);
        tBoxHook = nullptr;
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

int ShowWithWords(HWND owner, std::string_view text, std::string_view caption, UINT type, const ButtonWords& words)
{
    tBoxWords = &words;
    tBoxHook = ::SetWindowsHookExW(WH_CBT, OnBoxActivated, nullptr, ::GetCurrentThreadId());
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
