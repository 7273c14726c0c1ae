// The shared Win32 window support under Wine: a UTF-8 template's Chinese texts, the manifest's DPI
// awareness, Chinese message-box buttons, centring and screenshots. Run at 100 % and at 200 %
// (--dpi=96 or --dpi=192); the screenshots are left in this build folder.
#include "platform/win32window/Window.h"
#include "tests/win32/window/WindowTesting.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

using namespace zubri;
using namespace zubri::win32window;

namespace {

constexpr int kSampleDialog = 200;
constexpr int kOversizeDialog = 201;
constexpr int kSampleButton = 1001;
constexpr int kSampleText = 1002;
constexpr UINT kSampleString = 101;

UINT gExpectedDpi = 96;

INT_PTR CALLBACK SampleProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

HWND ShowSample(int id = kSampleDialog)
{
    const HWND dialog =
        ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, SampleProc, 0);
    ::ShowWindow(dialog, SW_SHOW);
    ::UpdateWindow(dialog);
    zubri::testing::PumpPending();
    return dialog;
}

// The width and height stored in a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::wstring& windowsPath)
{
    const std::string path = Utf8(windowsPath.substr(2));   // Z:\... back to /...
    std::string unix = path;
    for (char& c : unix)
        if (c == '\\') c = '/';
    std::ifstream file(unix, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    if (!file || std::memcmp(header, "\x89PNG", 4) != 0) return {0, 0};
    const auto big = [&](int at) {
        return uint32_t(header[at]) << 24 | uint32_t(header[at + 1]) << 16 | uint32_t(header[at + 2]) << 8 | header[at + 3];
    };
    return {big(16), big(20)};
}

TEST(WindowSupport, TemplateAndStringsKeepTheirChineseTexts)
{
    const HWND dialog = ShowSample();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(dialog), "窗口支持 (测试)");
    EXPECT_EQ(ControlText(dialog, kSampleButton), "压缩文件夹");
    EXPECT_EQ(ControlText(dialog, kSampleText), "完成度:");
    EXPECT_EQ(Utf8(LoadResourceString(::GetModuleHandleW(nullptr), kSampleString)), "关于 Packer(&A)...");
    EXPECT_TRUE(LoadResourceString(::GetModuleHandleW(nullptr), 9999).empty());
    // The product icon, in the sizes a window asks for at 100 % and 200 %.
    for (const int size : {16, 32, 64})
        EXPECT_NE(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0), nullptr) << size;
    SetControlText(dialog, kSampleText, "正在压缩 照片/一.jpg");
    EXPECT_EQ(ControlText(dialog, kSampleText), "正在压缩 照片/一.jpg");
    ::DestroyWindow(dialog);
}

// The manifest makes the program Per-Monitor-V2 aware: at 200 % its dialog is laid out at 192 dots per
// inch, twice the size in pixels, rather than drawn at 96 and stretched.
TEST(WindowSupport, DialogIsLaidOutAtTheScreensDpiAndScreenshotted)
{
    const HWND dialog = ShowSample();
    EXPECT_EQ(DpiOf(dialog), gExpectedDpi);
    EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
    RECT button{};
    ::GetWindowRect(::GetDlgItem(dialog, kSampleButton), &button);
    RECT units{0, 0, 73, 23};
    ::MapDialogRect(dialog, &units);
    EXPECT_EQ(button.right - button.left, units.right);
    // A 9-point font is 12 pixels high at 96 dots per inch: the button is about 73 units * 1.5.
    EXPECT_NEAR(double(units.right), 73 * 1.5 * gExpectedDpi / 96, 73 * 0.5 * gExpectedDpi / 96);

    const std::wstring path = zubri::testing::ScreenshotPath("window_support_" + std::to_string(gExpectedDpi));
    std::string error;
    ASSERT_TRUE(SaveWindowPng(dialog, path, &error)) << error;
    RECT frame{};
    ::GetWindowRect(dialog, &frame);
    EXPECT_EQ(PngSize(path), std::make_pair(uint32_t(frame.right - frame.left), uint32_t(frame.bottom - frame.top)));
    EXPECT_FALSE(SaveWindowPng(dialog, L"Z:\\no\\such\\folder\\x.png", &error));
    EXPECT_FALSE(error.empty());
    ::DestroyWindow(dialog);
}

// Calls look on the box from its own loop, once it has been laid out and drawn.
void LookLater(HWND box, std::function<void(HWND)> look)
{
    static std::function<void(HWND)> pending;
    pending = std::move(look);
    ::SetTimer(box, 1, 10, [](HWND shown, UINT, UINT_PTR, DWORD) {
        ::KillTimer(shown, 1);
        pending(shown);
    });
}

// A box's buttons are worded in Chinese and the box is centred on its owner; a two-way question's
// Esc (IDCANCEL) answers with its second button.
TEST(WindowSupport, MessageBoxesSpeakChineseAndSitOnTheirOwner)
{
    const HWND dialog = ShowSample();
    struct Case {
        UINT type;
        int press;
        std::vector<std::pair<int, std::string>> buttons;
    };
    for (const Case& c : {Case{MB_OK, IDOK, {{IDOK, "确定"}}}, Case{MB_YESNO, IDNO, {{IDYES, "是"}, {IDNO, "否"}}},
                          Case{MB_OKCANCEL, IDCANCEL, {{IDOK, "确定"}, {IDCANCEL, "取消"}}}}) {
        std::vector<std::pair<int, std::string>> seen;
        POINT boxCentre{}, ownerCentre{};
        zubri::testing::NextWindowOfThread watcher(L"#32770", [&](HWND shown) {
            LookLater(shown, [&](HWND box) {
                for (const auto& [id, text] : c.buttons) seen.emplace_back(id, ControlText(box, id));
                RECT a{}, b{};
                ::GetWindowRect(box, &a);
                ::GetWindowRect(dialog, &b);
                boxCentre = {(a.left + a.right) / 2, (a.top + a.bottom) / 2};
                ownerCentre = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.press, BN_CLICKED), 0);
            });
        });
        EXPECT_EQ(ShowMessageBox(dialog, "文件已存在是否覆盖", "文件存在提示", c.type | MB_ICONQUESTION), c.press);
        EXPECT_TRUE(watcher.Seen());
        EXPECT_EQ(seen, c.buttons);
        EXPECT_NEAR(boxCentre.x, ownerCentre.x, 1);
        EXPECT_NEAR(boxCentre.y, ownerCentre.y, 1);
    }
    for (const auto& [press, answer] : {std::pair{IDOK, true}, std::pair{IDCANCEL, false}}) {
        std::string first, second;
        zubri::testing::NextWindowOfThread watcher(L"#32770", [&](HWND shown) {
            LookLater(shown, [&](HWND box) {
                first = ControlText(box, IDOK);
                second = ControlText(box, IDCANCEL);
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), 0);
            });
        });
        EXPECT_EQ(AskChoice(dialog, "2 个压缩包已存在", "文件存在提示", "全部覆盖", "跳过这些项"), answer);
        EXPECT_EQ(first, "全部覆盖");
        EXPECT_EQ(second, "跳过这些项");
    }
    ::DestroyWindow(dialog);
}

RECT WorkArea(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Every visible push button of a window: its text fits inside it, and it lies inside the window.
void ExpectButtonsShowTheirWords(HWND window)
{
    RECT client{};
    ::GetClientRect(window, &client);
    int buttons = 0;
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        ::GetClassNameW(child, name, 16);
        if (_wcsicmp(name, L"Button") != 0 || !(::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
        ++buttons;
        RECT rect{};
        ::GetWindowRect(child, &rect);
        ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        const std::string text = WindowText(child);
        EXPECT_LE(TextWidth(child, Wide(text)), rect.right - rect.left - 4) << text;
        EXPECT_TRUE(Inside(rect, client)) << text << " " << rect.left << "," << rect.top << " " << rect.right << ","
                                          << rect.bottom << " in " << client.right << "," << client.bottom;
    }
    EXPECT_GT(buttons, 0);
}

// Words longer than the system's own get buttons wide enough for them ("打开文件夹" beside "确定"); a
// text taller than the screen scrolls in a box that fits the work area, its buttons on screen.
TEST(WindowSupport, MessageBoxesFitTheirWordsAndTheScreen)
{
    const HWND dialog = ShowSample();
    std::string tall = "部分内容未能解出: 已解出 0 个文件。";
    for (int i = 0; i < 120; ++i) tall += "\n    第 " + std::to_string(i) + " 项.zub (不是Zubri压缩包)";
    struct Case {
        std::string text;
        std::string first;
        std::string second;
        bool scrolls;
    };
    for (const Case& c : {Case{"文件在: C:\\数据", "打开文件夹", "确定", false},
                          Case{"2 个压缩包已存在", "全部覆盖并继续压缩其余的项", "跳过", false},
                          Case{tall, "打开文件夹", "确定", true}}) {
        bool scrolls = false;
        RECT frame{};
        std::string shot = c.scrolls ? "window_support_tall_box_" : "window_support_wide_buttons_";
        zubri::testing::NextWindowOfThread watcher(L"#32770", [&](HWND shown) {
            LookLater(shown, [&](HWND box) {
                ::GetWindowRect(box, &frame);
                ExpectButtonsShowTheirWords(box);
                scrolls = ::FindWindowExW(box, nullptr, L"Edit", nullptr) != nullptr;
                SaveWindowPng(box, zubri::testing::ScreenshotPath(shot + std::to_string(gExpectedDpi)));
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            });
        });
        EXPECT_FALSE(AskChoice(dialog, c.text, "Unpacker", c.first, c.second, MB_ICONWARNING));
        ASSERT_TRUE(watcher.Seen());
        EXPECT_TRUE(Inside(frame, WorkArea(dialog))) << frame.left << "," << frame.top << " " << frame.right << ","
                                                      << frame.bottom;
        EXPECT_EQ(scrolls, c.scrolls) << c.first;
    }
    ::DestroyWindow(dialog);
}

// A dialog larger than the work area is scaled down into it, its controls in proportion; one that fits
// keeps its template's size.
TEST(WindowSupport, DialogsAreFittedIntoTheWorkArea)
{
    for (const int id : {kSampleDialog, kOversizeDialog}) {
        const HWND dialog = ShowSample(id);
        RECT before{}, client{}, button{};
        ::GetWindowRect(dialog, &before);
        ::GetClientRect(dialog, &client);
        ::GetWindowRect(::GetDlgItem(dialog, kSampleButton), &button);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&button), 2);
        const double across = double(button.right) / client.right;
        const double down = double(button.bottom) / client.bottom;
        FitInWorkArea(dialog);
        CentreWindow(dialog);
        RECT after{};
        ::GetWindowRect(dialog, &after);
        EXPECT_TRUE(Inside(after, WorkArea(dialog))) << id;
        if (id == kSampleDialog) {
            EXPECT_EQ(after.right - after.left, before.right - before.left);
        }
        ::GetClientRect(dialog, &client);
        ::GetWindowRect(::GetDlgItem(dialog, kSampleButton), &button);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&button), 2);
        EXPECT_NEAR(double(button.right) / client.right, across, 0.01) << id;
        EXPECT_NEAR(double(button.bottom) / client.bottom, down, 0.01) << id;
        ::DestroyWindow(dialog);
    }
}

// Paths in a message take "\" where they name Windows paths; other slashes stay.
TEST(WindowSupport, MessagesNameWindowsPathsWithBackslashes)
{
    const std::vector<std::string> paths{"Z:/tmp/in/说明.zub", "docs/报告.txt"};
    const std::pair<std::string, std::string> cases[] = {
        {"已生成 Z:/tmp/in/说明.zub", "已生成 Z:\\tmp\\in\\说明.zub"},
        {"文件在: Z:/tmp/in", "文件在: Z:\\tmp\\in"},
        {"说明.zub → docs/报告.txt (由于 I/O 设备错误)", "说明.zub → docs\\报告.txt (由于 I/O 设备错误)"},
        {"Z:/other/a.zub", "Z:/other/a.zub"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(WithNativeSeparators(text, paths), expected);
}

// A message box, shown for a look.
TEST(WindowSupport, MessageBoxScreenshot)
{
    const HWND dialog = ShowSample();
    bool saved = false;
    zubri::testing::NextWindowOfThread watcher(L"#32770", [&](HWND box) {
        // Taken from the box's own loop, once it has been drawn.
        ::SetTimer(box, 1, 10, [](HWND shown, UINT, UINT_PTR, DWORD) {
            ::KillTimer(shown, 1);
            SaveWindowPng(shown, zubri::testing::ScreenshotPath("window_support_box_" + std::to_string(gExpectedDpi)));
            ::PostMessageW(shown, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        });
        saved = true;
    });
    ShowMessageBox(dialog, "已取消,正在写入的压缩包已删除,没有生成压缩包。", "压缩成功", MB_YESNO | MB_ICONWARNING);
    EXPECT_TRUE(saved);
    ::DestroyWindow(dialog);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--dpi=", 6) == 0) gExpectedDpi = static_cast<UINT>(std::atoi(argv[i] + 6));
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    return RUN_ALL_TESTS();
}
