// ZubriSetup.exe as a user sees it: its pages in Simplified Chinese and the product's icon on the installer
// and on the uninstaller (Remover.exe). The installer is started, its first page read and shot, and then
// ended without installing anything.
// Usage: installer_window_tests --installer=LINUX_PATH --remover=LINUX_PATH --icon=LINUX_PATH
#include "tests/win32/window/WindowTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using zubri::testing::PumpUntil;
using zubri::testing::ScreenshotPath;
using zubri::testing::WindowsPathOf;

// The three paths come from the command line: main fills them before any test runs, and one whose
// option is missing stays empty.
std::string g_installer;
std::string g_remover;
std::string g_icon;

// The first call only measures and the second writes. The length is passed explicitly, so no
// terminator is counted or stored, and empty input returns early because the conversion rejects a
// length of zero.
std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// The text of another process's window or control: GetWindowText reads only the system's copy of a
// caption, so an edit box's text is asked for with WM_GETTEXT, which the system carries across processes.
std::string TextOf(HWND window) {
    // Both messages give up after 5 seconds, or at once on a hung program, so a stuck installer
    // yields an empty text instead of blocking the test.
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    // WM_GETTEXT counts the terminator in the buffer size but not in its result. For "取消(&C)" the
    // length is 6, the buffer 7 and the copied count 6, so the resize below drops the terminator.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                               SMTO_ABORTIFHUNG, 5000, &copied))
        return {};
    text.resize(static_cast<size_t>(copied));
    return Utf8(text);
}

// The visible dialog of a process, once it is shown.
struct ProcessWindow {
    // The process is set by the caller and the window is filled in by FindDialogOfProcess; it
    // stays null while no dialog matches.
    DWORD process = 0;
    HWND window = nullptr;
};

// EnumWindows calls this for top-level windows until it returns FALSE, which happens at the first
// match.
BOOL CALLBACK FindDialogOfProcess(HWND window, LPARAM parameter) {
    auto* found = reinterpret_cast<ProcessWindow*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    // "#32770" is the system's class for dialogs. A longer class name is cut to the 15 characters
    // that fit, which still cannot equal it.
    if (process != found->process || !::IsWindowVisible(window) || std::wcscmp(className, L"#32770") != 0) return TRUE;
    found->window = window;
    return FALSE;
}

// EnumChildWindows also walks the children of children, so controls on a page nested in the
// installer's dialog are collected too. Returning TRUE keeps the walk going past hidden and empty
// ones.
BOOL CALLBACK CollectText(HWND child, LPARAM parameter) {
    if (::IsWindowVisible(child)) {
        const std::string text = TextOf(child);
        if (!text.empty()) reinterpret_cast<std::vector<std::string>*>(parameter)->push_back(text);
    }
    return TRUE;
}

std::vector<std::string> VisibleTexts(HWND window) {
    // The caption goes in first, even when empty, so front() is the window's title and the list
    // always has an element.
    std::vector<std::string> texts{TextOf(window)};
    ::EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool Holds(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += "[" + text + "] ";
    return joined;
}

// Owns the started process: leaving the scope ends it, also when an ASSERT leaves the test early.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& linuxPath) {
        // The quotes keep a path with spaces in one piece. The command is a local, writable string
        // because CreateProcessW may modify that buffer.
        std::wstring command = L"\"" + WindowsPathOf(linuxPath) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                    &process_) != FALSE;
    }
    ~RunningProgram() {
        // Without a started process there are no handles to close. Termination is asynchronous, so
        // the destructor waits up to 30 seconds for the process to be gone before it closes them.
        if (!started_) return;
        ::TerminateProcess(process_.hProcess, 0);
        ::WaitForSingleObject(process_.hProcess, 30000);
        ::CloseHandle(process_.hThread);
        ::CloseHandle(process_.hProcess);
    }
    bool Started() const { return started_; }
    DWORD Id() const { return process_.dwProcessId; }

private:
    bool started_ = false;
    PROCESS_INFORMATION process_{};
};

TEST(Installer, ItsPagesSpeakChinese) {
    RunningProgram installer(g_installer);
    ASSERT_TRUE(installer.Started()) << g_installer;
    ProcessWindow found{installer.Id(), nullptr};
    std::vector<std::string> texts;
    // The directory page is up once its folder box shows the proposed folder.
    ASSERT_TRUE(PumpUntil([&] {
        // Cleared on each poll, so a dialog that has closed since the last one is not read through
        // its old handle.
        found.window = nullptr;
        ::EnumWindows(FindDialogOfProcess, reinterpret_cast<LPARAM>(&found));
        if (found.window == nullptr) return false;
        // Replaced on each poll, so after a timeout the failure message shows what the last dialog
        // found held.
        texts = VisibleTexts(found.window);
        return Holds(texts, "\\Programs\\Zubri");
    }, 120)) << Joined(texts);

    // Captions arrive raw, with the "&" that marks the access key, so the expected words carry it
    // too.
    EXPECT_TRUE(Holds(texts, "浏览(&B)...")) << Joined(texts);
    // rfind from position 0 can only match at the start, so this asks whether the title begins
    // with the name.
    EXPECT_EQ(texts.front().rfind("Zubri压缩打包", 0), 0u) << texts.front();
    EXPECT_NE(texts.front().find("安装"), std::string::npos) << texts.front();
    for (const char* chinese : {"安装(&I)", "取消(&C)", "选择安装位置", "安装目录"})
        EXPECT_TRUE(Holds(texts, chinese)) << chinese << " not in " << Joined(texts);
    // The branding line names the product, not the tool that made the installer.
    for (const char* english : {"Nullsoft", "Install", "Browse", "Destination", "Setup", "Cancel"})
        EXPECT_FALSE(Holds(texts, english)) << english << " in " << Joined(texts);
    // The trailing space belongs to the match: the name must be followed by more text.
    EXPECT_TRUE(Holds(texts, "Zubri压缩打包 ")) << Joined(texts);
    std::string error;
    EXPECT_TRUE(zubri::win32window::SaveWindowPng(found.window, ScreenshotPath("installer_directory_page"), &error))
        << error;
}

// Copies the bytes, because a resource's memory goes away with FreeLibrary while the images are
// still needed for comparison.
std::vector<unsigned char> Bytes(const void* data, size_t size) {
    const auto* begin = static_cast<const unsigned char*>(data);
    return {begin, begin + size};
}

// The icon images of a program's first icon group, by the size and bytes of each.
std::vector<std::vector<unsigned char>> IconImagesOf(const std::string& linuxPath) {
    std::vector<std::vector<unsigned char>> images;
    // Loaded as data only: the program's resources can be read without running any of its code.
    const HMODULE module = ::LoadLibraryExW(WindowsPathOf(linuxPath).c_str(), nullptr,
                                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return images;
    LPWSTR group = nullptr;
    ::EnumResourceNamesW(
        module, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
            *reinterpret_cast<LPWSTR*>(found) = name;
            // Stops after the first group; the caller goes by the stored name, not by the
            // enumeration's result.
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&group));
    const HRSRC groupResource = group != nullptr ? ::FindResourceW(module, group, RT_GROUP_ICON) : nullptr;
    if (groupResource != nullptr) {
        const auto* directory = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, groupResource)));
        // The group has a 6-byte header with the little-endian count at bytes 4 and 5, then
        // 14-byte entries. Entry 1 starts at 6 + 14 = 20, so its id is at bytes 32 and 33.
        const unsigned count = directory[4] | directory[5] << 8;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned char* entry = directory + 6 + 14 * i;   // GRPICONDIRENTRY: the image's id last
            const WORD id = static_cast<WORD>(entry[12] | entry[13] << 8);
            const HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_ICON);
            // An entry whose image is absent is skipped, which leaves the list shorter than the
            // icon file's and fails the count in the test.
            if (image != nullptr)
                images.push_back(Bytes(::LockResource(::LoadResource(module, image)), ::SizeofResource(module, image)));
        }
    }
    ::FreeLibrary(module);
    return images;
}

std::vector<std::vector<unsigned char>> IconFileImages(const std::string& linuxPath) {
    std::ifstream in(std::filesystem::path(WindowsPathOf(linuxPath)), std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::vector<unsigned char>> images;
    // A file that cannot be opened reads as empty and ends here with no images; the test asserts
    // against that.
    if (file.size() < 6) return images;
    const unsigned count = file[4] | file[5] << 8;
    // An entry is read only if it lies wholly in the file. With 40 bytes, entries 0 and 1 end at
    // 22 and 38 and are read; entry 2 would end at 54 and stops the loop.
    for (unsigned i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
        const unsigned char* entry = file.data() + 6 + 16 * i;   // ICONDIRENTRY: size and offset last
        // Four bytes, lowest first: 68 04 00 00 in hexadecimal gives 0x468, or 1128.
        const auto word = [entry](int at) {
            return static_cast<size_t>(entry[at] | entry[at + 1] << 8 | entry[at + 2] << 16 | entry[at + 3] << 24);
        };
        const size_t size = word(8);
        const size_t offset = word(12);
        // An image reaching past the end of the file is left out: 1128 bytes at offset 38 need a
        // file of at least 1166.
        if (offset + size <= file.size()) images.emplace_back(file.begin() + offset, file.begin() + offset + size);
    }
    return images;
}

// A resource begins with the image's bytes; the tool that wrote it may leave room after them (makensis
// keeps the sizes of its own icon's resources where it puts the new images).
bool SameImage(const std::vector<unsigned char>& resource, const std::vector<unsigned char>& image) {
    // The size is compared first, since std::equal would otherwise read past a shorter resource. A
    // 1200-byte resource can match a 1128-byte image, but not the reverse.
    return resource.size() >= image.size() && std::equal(image.begin(), image.end(), resource.begin());
}

TEST(Installer, TheInstallerAndTheUninstallerShowTheProductIcon) {
    const auto expected = IconFileImages(g_icon);
    // With no expected images the loop below would compare nothing, so an unreadable icon file
    // must fail here.
    ASSERT_FALSE(expected.empty()) << g_icon;
    for (const std::string& program : {g_installer, g_remover}) {
        const auto images = IconImagesOf(program);
        EXPECT_EQ(images.size(), expected.size()) << program;
        // Images are matched in any order; together with the equal count, this finds missing and
        // surplus ones.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(std::ranges::any_of(images, [&](const auto& image) { return SameImage(image, expected[i]); }))
                << program << ": the icon file's image " << i << " (" << expected[i].size() << " bytes) is missing";
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken out its own options. For "--icon=/a.ico" the 7-character
    // prefix is cut and "/a.ico" stored; unknown arguments are ignored.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        for (auto [prefix, value] : {std::pair{"--installer=", &g_installer}, std::pair{"--remover=", &g_remover},
                                     std::pair{"--icon=", &g_icon}})
            if (argument.rfind(prefix, 0) == 0) *value = argument.substr(std::strlen(prefix));
    }
    return RUN_ALL_TESTS();
}
