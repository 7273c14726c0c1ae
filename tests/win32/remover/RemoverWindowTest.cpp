// Remover.exe's window under Wine, at the dots per inch the test is given (--dpi=96 or --dpi=192): the
// class, texts, layout and font, a screenshot in this build folder, and what keep, close and uninstall do.
#include "remover/RemoverTexts.h"
#include "remover/win32/RemoverWindow.h"
#include "tests/win32/window/WindowTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zubri::remover;
using zubri::win32window::DpiOf;
using zubri::win32window::WindowText;

// Set by main from --dpi; it scales the expected sizes and names the screenshots, so runs at
// different scales do not overwrite each other.
UINT gExpectedDpi = 96;

// Turns a size at 96 dots per inch into one at the expected scale, rounded to the nearest pixel:
// 35 stays 35 at 96 and becomes 70 at 192.
int Scaled(int pixels) { return ::MulDiv(pixels, static_cast<int>(gExpectedDpi), 96); }

// The window with actions that note what happened instead of removing or ending the process.
struct Recorded {
    // Kept in the order the actions ran, so a test can compare the sequence as well as the
    // content.
    std::vector<std::string> events;
    HWND window = nullptr;

    // The actions hold this object's address, so it must stay in place for as long as the window
    // can call them.
    Recorded() {
        RemoverActions actions;
        actions.remove = [this] { events.push_back("remove"); };
        actions.exit = [this](int code) { events.push_back("exit " + std::to_string(code)); };
        window = CreateRemoverWindow(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, std::move(actions));
    }
    ~Recorded() {
        // The window may be gone already: the closing test destroys it through WM_CLOSE.
        if (::IsWindow(window)) ::DestroyWindow(window);
        zubri::testing::PumpPending();
    }
    // Sent, not posted: the command has been handled when this returns, so events can be compared
    // right after it. For uninstall that includes the whole time the farewell box is open.
    void Press(int command) { ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0); }
};

// The child's rectangle in its parent's client coordinates; the two mapped points are its top-left
// and bottom-right corners.
RECT ChildRect(HWND parent, HWND child) {
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(RemoverWindow, TheClassTextsLayoutAndFontAtTheScreensScale) {
    Recorded remover;
    ASSERT_NE(remover.window, nullptr);
    const HWND window = remover.window;
    EXPECT_EQ(DpiOf(window), gExpectedDpi);

    wchar_t className[32] = {};
    ::GetClassNameW(window, className, 32);
    EXPECT_STREQ(className, L"Remover");
    EXPECT_EQ(WindowText(window), "Zubri压缩打包软件卸载 V1.6");
    // Every bit of the combined style must be present; other styles may be set as well.
    EXPECT_EQ(::GetWindowLongW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    RECT outer{};
    ::GetWindowRect(window, &outer);
    // The outer size, frame and caption included: 660 by 160 at 96 dots per inch, 1320 by 320 at
    // 192.
    EXPECT_EQ(outer.right - outer.left, Scaled(660));
    EXPECT_EQ(outer.bottom - outer.top, Scaled(160));

    struct Child {
        int id;
        const wchar_t* className;
        std::string text;
        // Edges, not a size: left, top, right, bottom. The first button spans 120 to 280 and 66 to
        // 101, so it is 160 wide and 35 high.
        RECT at96;
    };
    const Child children[] = {
        {kDescriptionControlId, L"Static",
         "\tZubri压缩打包是一款专用于分享各种资源的压缩打包软件,为分享资源的作者提供一个广告收入的绿色软件,是否要真的卸载?",
         {20, 20, 620, 56}},
        {302, L"Button", "继 续 卸 载", {120, 66, 280, 101}},
        {301, L"Button", "继 续 保 留", {300, 66, 460, 101}},
    };
    // The walk follows the sibling order, so the table must list the children in that order: the
    // description, then 302, then 301.
    HWND child = ::GetWindow(window, GW_CHILD);
    for (const Child& expected : children) {
        ASSERT_NE(child, nullptr);
        ::GetClassNameW(child, className, 32);
        EXPECT_STREQ(className, expected.className);
        EXPECT_EQ(::GetDlgCtrlID(child), expected.id);
        EXPECT_EQ(WindowText(child), expected.text);
        const RECT rect = ChildRect(window, child);
        EXPECT_EQ(rect.left, Scaled(expected.at96.left));
        EXPECT_EQ(rect.top, Scaled(expected.at96.top));
        EXPECT_EQ(rect.right, Scaled(expected.at96.right));
        EXPECT_EQ(rect.bottom, Scaled(expected.at96.bottom));

        LOGFONTW font{};
        // A control that was never given a font answers WM_GETFONT with null, and GetObjectW then
        // fails here.
        ASSERT_TRUE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)), sizeof font, &font));
        EXPECT_STREQ(font.lfFaceName, L"宋体");
        // A positive height is that of the character cell; a negative one would mean the height of
        // the characters themselves.
        EXPECT_EQ(font.lfHeight, Scaled(12));
        EXPECT_EQ(font.lfWeight, FW_NORMAL);
        EXPECT_EQ(font.lfCharSet, GB2312_CHARSET);
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    // No sibling is left after the table's last entry, so the window has exactly these children.
    EXPECT_EQ(child, nullptr);

    // 20 pixels above the desktop's centre.
    RECT desktop{};
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    // On a 1920 by 1080 desktop at 96 dots per inch this gives left (1920 - 660) / 2 = 630 and top
    // (1080 - 160) / 2 - 20 = 440. The 20 is not scaled, and on a low screen the top stops at 0.
    EXPECT_EQ(outer.left, (desktop.right - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, std::max(0L, (desktop.bottom - (outer.bottom - outer.top)) / 2 - 20));

    std::string error;
    EXPECT_TRUE(zubri::win32window::SaveWindowPng(
        window, zubri::testing::ScreenshotPath("remover_window_" + std::to_string(gExpectedDpi)), &error))
        << error;
}

TEST(RemoverWindow, KeepEndsAtOnceAndClosingEndsTheLoopBothRemovingNothing) {
    {
        // In a block of its own, so that this window is destroyed before the next one is made.
        Recorded remover;
        remover.Press(kKeepCommand);
        EXPECT_EQ(remover.events, std::vector<std::string>{"exit 0"});
    }
    Recorded remover;
    ::SendMessageW(remover.window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(remover.window));
    MSG quit{};
    // Taken out of the queue as well as checked: a WM_QUIT left there would end the next message
    // loop on this thread, such as the farewell box's.
    EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
    // Closing goes through the quit message with code 0 and never calls the exit action, unlike
    // the keep button.
    EXPECT_TRUE(remover.events.empty());
    // Other commands and the mouse do nothing.
    Recorded other;
    other.Press(303);
    ::SendMessageW(other.window, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_TRUE(other.events.empty());
}

TEST(RemoverWindow, UninstallRemovesThenSaysFarewellInABoxOfItsOwnThenEnds) {
    Recorded remover;
    std::string caption, text;
    // Starts as a value that is not null, so the final check passes only if the callback ran and
    // found no owner.
    HWND owner = reinterpret_cast<HWND>(1);
    // Must be in place before Press, which does not return until the box has been answered.
    zubri::testing::NextWindowOfThread farewell(L"#32770", [&](HWND box) {
        remover.events.push_back("farewell");
        caption = WindowText(box);
        // 0xFFFF is the id a system message box gives to its text.
        text = WindowText(::GetDlgItem(box, 0xFFFF));
        owner = ::GetWindow(box, GW_OWNER);
        // Shot from the box's own loop, once it has been drawn, then answered.
        ::SetTimer(box, 1, 10, [](HWND shown, UINT, UINT_PTR, DWORD) {
            ::KillTimer(shown, 1);
            // A timer procedure cannot capture anything, so it works only with the window it is
            // handed and the global scale.
            zubri::win32window::SaveWindowPng(
                shown, zubri::testing::ScreenshotPath("remover_farewell_" + std::to_string(gExpectedDpi)));
            ::PostMessageW(shown, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
    });
    remover.Press(kUninstallCommand);
    // The removal comes before the farewell, and the exit only after the box is answered.
    EXPECT_EQ(remover.events, (std::vector<std::string>{"remove", "farewell", "exit 0"}));
    EXPECT_EQ(caption, kFarewellCaption);
    EXPECT_EQ(text, kFarewellText);
    EXPECT_EQ(owner, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // "--dpi=192" is read from its seventh character on; without the option the tests expect 96.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--dpi=", 6) == 0) gExpectedDpi = static_cast<UINT>(std::atoi(argv[i] + 6));
    return RUN_ALL_TESTS();
}
