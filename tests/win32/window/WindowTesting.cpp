/*
 * Drives windows from the thread that owns them: it drains that thread's message queue until a
 * condition holds or a time limit passes, and catches one window at the moment it is activated.
 * The catcher is a CBT hook limited to the creating thread. Its static callback finds the object
 * through a thread-local pointer, so the object must be made on the thread that will open the
 * window. The path helpers turn Linux paths into the Z: form.
 */
#include "tests/win32/window/WindowTesting.h"

#include <chrono>
#include <cstdlib>

namespace zubri::testing {
namespace {
thread_local NextWindowOfThread* tWatcher = nullptr;
}

void PumpPending()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

bool PumpUntil(const std::function<bool()>& done, int limitSeconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0. A handler that blocks inside PumpPending can overrun the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        // Wakes for every message; the short wait only lets conditions set by other threads be seen.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        PumpPending();
    }
    return true;
}

std::wstring WindowsPathOf(const std::string& linuxPath)
{
    std::wstring path = L"Z:" + win32window::Wide(linuxPath);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::wstring ScreenshotPath(const std::string& name)
{
    const char* folder = std::getenv("ZUBRI_ARTIFACT_DIR");
    return WindowsPathOf(std::string(folder != nullptr ? folder : "/tmp") + "/" + name + ".png");
}

NextWindowOfThread::NextWindowOfThread(std::wstring className, std::function<void(HWND)> onShown)
    : className_(std::move(className)), onShown_(std::move(onShown))
{
    tWatcher = this;
    hook_ = ::SetWindowsHookExW(WH_CBT, OnCbt, nullptr, ::GetCurrentThreadId());
}

NextWindowOfThread::~NextWindowOfThread()
{
    if (hook_ != nullptr) ::UnhookWindowsHookEx(hook_);
    if (tWatcher == this) tWatcher = nullptr;
}

LRESULT CALLBACK NextWindowOfThread::OnCbt(int code, WPARAM wParam, LPARAM lParam)
{
    NextWindowOfThread* watcher = tWatcher;
    if (watcher == nullptr) return ::CallNextHookEx(nullptr, code, wParam, lParam);
    // Kept in a local because a match clears hook_ before the final CallNextHookEx.
    const HHOOK hook = watcher->hook_;
    if (code == HCBT_ACTIVATE && !watcher->seen_) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (watcher->className_ == name) {
            // The watcher is fully retired before onShown_ runs, so a window of the same class
            // opened by that callback does not enter here again.
            watcher->seen_ = true;
            ::UnhookWindowsHookEx(watcher->hook_);
            watcher->hook_ = nullptr;
            tWatcher = nullptr;
            watcher->onShown_(window);
        }
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

} // namespace zubri::testing
