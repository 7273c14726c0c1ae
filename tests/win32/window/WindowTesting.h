// Helpers for tests that drive Win32 windows in their own process under Wine: waiting on a condition
// while the windows' messages are handled, and where screenshots go.
#pragma once

#include "platform/win32window/Window.h"

#include <functional>
#include <string>

namespace zubri::testing {

// Handles this thread's messages until done() holds; false if it has not held after limitSeconds (a
// guard against a hang, never a measurement).
bool PumpUntil(const std::function<bool()>& done, int limitSeconds = 120);
// Handles the messages that are waiting now.
void PumpPending();

// The Windows path (Z:\...) of a Linux path, as Wine maps the root of the file system.
std::wstring WindowsPathOf(const std::string& linuxPath);

// Where a test leaves its screenshots: $ZUBRI_ARTIFACT_DIR/name.png as a Windows path (the test's build
// folder, set by zubri_add_wine_window_test).
std::wstring ScreenshotPath(const std::string& name);

// The next top-level window of this thread whose class is className ("#32770" for dialogs and message
// boxes) shown after this is made, handed to onShown while it is being activated (before it runs its
// own message loop). One window only; the hook ends when it has been seen or with this object.
class NextWindowOfThread {
public:
    NextWindowOfThread(std::wstring className, std::function<void(HWND)> onShown);
    ~NextWindowOfThread();
    bool Seen() const { return seen_; }

private:
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);
    std::wstring className_;
    std::function<void(HWND)> onShown_;
    HHOOK hook_ = nullptr;
    bool seen_ = false;
};

} // namespace zubri::testing
