// Unpacker.exe's window under Wine, in this process: the template's controls and texts (with a
// screenshot at the prefix's scale), whole extractions through the window compared with zub.exe
// unpack, several archives, the commands with answered choosers, cancelling by closing, and the ad
// page panel's decisions through the browser control's own events.
#include "packer/PackEngine.h"
#include "platform/Platform.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PackJobs.h"
#include "tests/support/TempFolder.h"
#include "tests/win32/window/WindowTesting.h"
#include "unpacker/win32/UnpackerResources.h"
#include "unpacker/win32/UnpackerWindow.h"
#include "unpacker/win32/WebBrowserHost.h"

#include <commctrl.h>
#include <exdispid.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace zubri {
namespace {

using testing::TempFolder;
using win32window::ControlText;
using win32window::WindowText;

// ---- Archives ------------------------------------------------------------------------------------

class QuietPackObserver : public IPackObserver {
public:
    void OnProgress(int32_t) override {}
    void OnJobComplete(int32_t) override {}
    bool ConfirmOverwrite(const std::string&, const std::string&) override { return true; }
    void OnJobFinished(const PackResult&) override {}
};

std::string Pack(const std::vector<std::string>& inputs, const std::string& archive)
{
    QuietPackObserver observer;
    RunPackJob(testing::SingleArchiveJob(inputs, archive, &observer));
    EXPECT_TRUE(platform::PathExists(archive)) << archive;
    return archive;
}

// A file made through the wide calls, so that its name keeps every character whatever the code page.
std::string MakeFile(const std::string& path, const std::string& content)
{
    const std::filesystem::path wide(platform::Wide(path));
    std::filesystem::create_directories(wide.parent_path());
    FILE* file = _wfopen(wide.c_str(), L"wb");
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    return path;
}

std::string Bytes(size_t size, unsigned seed)
{
    const std::vector<uint8_t> bytes = testing::SampleBytes(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

// A small tree with Chinese names and an empty file.
std::string SampleTree(const TempFolder& root, const std::string& name)
{
    MakeFile(root / (name + "/说明.txt"), "你好, Zubri\n");
    MakeFile(root / (name + "/docs/报告 final.txt"), std::string(70000, 'z') + "end");
    MakeFile(root / (name + "/docs/empty.bin"), "");
    MakeFile(root / (name + "/pics/a.dat"), Bytes(200000, 7));
    return root / name;
}

// Every file below folder, relative path to content.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> files;
    const std::filesystem::path base(platform::Wide(folder));
    if (!std::filesystem::exists(base)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
        const std::string relative = platform::Utf8(entry.path().lexically_relative(base).generic_wstring());
        if (entry.is_directory()) {
            files[relative + "/"] = "";
            continue;
        }
        std::string content(static_cast<size_t>(entry.file_size()), '\0');
        FILE* file = _wfopen(entry.path().c_str(), L"rb");
        if (file != nullptr) {
            content.resize(std::fread(content.data(), 1, content.size(), file));
            std::fclose(file);
        }
        files[relative] = content;
    }
    return files;
}

// zub.exe unpack ARCHIVE -C FOLDER, as a child process.
int ZubUnpack(const std::string& archive, const std::string& folder)
{
    return zubri::testing::RunProgram(ZUB_PROGRAM_WINDOWS, {"unpack", archive, "-C", folder}).status;
}

// ---- The window in this process ------------------------------------------------------------------

// What a test saw of the window.
struct Seen {
    std::vector<std::string> messages;
    std::vector<std::string> opened;
};

// Settings that answer for the person and point the browser at a port where nothing listens.
win32::UnpackerWindowSettings TestSettings(Seen& seen)
{
    win32::UnpackerWindowSettings settings = win32::UnpackerWindowSettings::Default();
    settings.serverBase = "http://127.0.0.1:9";
    settings.answerMessage = [&seen](const std::string& text) { seen.messages.push_back(text); };
    settings.openInShell = [&seen](const std::string& target) { seen.opened.push_back(target); };
    return settings;
}

// Runs the window until step (called on the window's thread every few milliseconds once it is shown)
// returns true; then it is closed as the close box closes it. false when the step never held.
bool RunWindow(win32::UnpackerWindow& window, const std::function<bool(HWND)>& step, int limitSeconds = 120)
{
    static std::function<void()> tick;
    HWND dialog = nullptr;
    testing::NextWindowOfThread hook(L"#32770", [&](HWND shown) { dialog = shown; });
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(limitSeconds) * 1000;
    bool held = false;
    bool closing = false;
    tick = [&] {
        if (dialog == nullptr || closing || !IsWindowVisible(dialog)) return;
        held = step(dialog);
        if (held || GetTickCount64() > deadline) {
            closing = true;
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    };
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { tick(); });
    window.Run();
    KillTimer(nullptr, timer);
    tick = nullptr;
    return held;
}

bool Enabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

bool JobEnded(HWND dialog, win32::UnpackerWindow& window)
{
    return !window.IsJobRunning() && Enabled(dialog, IDC_EXTRACT_FILES) && ControlText(dialog, IDC_PERCENT) != "0%";
}

TEST(UnpackerWindow, ShowsTheTemplatesControlsAndTexts)
{
    Seen seen;
    win32::UnpackerWindow window(GetModuleHandleW(nullptr), {}, false, TestSettings(seen));
    std::map<int, std::string> texts;
    bool allVisible = true;
    RECT frame{};
    const bool held = RunWindow(window, [&](HWND dialog) {
        for (int id : {IDC_PROGRESS_LABEL, IDC_PERCENT, IDC_EXTRACT_FILES, IDC_EXTRACT_FILES_TO_NEW_FOLDERS,
                       IDC_EXTRACT_FOLDER, IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS, IDC_HOME_LINK, IDC_PROGRESS}) {
            texts[id] = ControlText(dialog, id);
            allVisible = allVisible && IsWindowVisible(GetDlgItem(dialog, id));
        }
        texts[0] = WindowText(dialog);
        GetWindowRect(dialog, &frame);
        std::string error;
        const std::string name = win32window::DpiOf(dialog) > 96 ? "unpacker-win32-200" : "unpacker-win32-100";
        EXPECT_TRUE(win32window::SaveWindowPng(dialog, testing::ScreenshotPath(name), &error)) << error;
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_EXTRACT_FILES));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDOK)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDCANCEL)));
        wchar_t about[64] = {};
        GetMenuStringW(GetSystemMenu(dialog, FALSE), IDM_ABOUT, about, 64, MF_BYCOMMAND);
        texts[IDM_ABOUT] = platform::Utf8(about);
        return true;
    });
    ASSERT_TRUE(held);
    EXPECT_TRUE(allVisible);
    EXPECT_EQ(texts[0], kCaption);
    EXPECT_EQ(texts[IDC_PROGRESS_LABEL], "解包进度:");
    EXPECT_EQ(texts[IDC_PERCENT], "0%");
    EXPECT_EQ(texts[IDC_EXTRACT_FILES], "解压文件");
    EXPECT_EQ(texts[IDC_EXTRACT_FILES_TO_NEW_FOLDERS], "解压文件到新目录");
    EXPECT_EQ(texts[IDC_EXTRACT_FOLDER], "解压文件夹内每个文件");
    EXPECT_EQ(texts[IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS], "解压文件夹内每个文件到新目录");
    EXPECT_EQ(texts[IDC_HOME_LINK], "127.0.0.1");
    EXPECT_EQ(texts[IDM_ABOUT], "关于 Unpacker(&A)...");
    // The whole window on the 1366 x 768 screen, whatever the scale.
    EXPECT_GE(frame.left, 0);
    EXPECT_GE(frame.top, 0);
    EXPECT_LE(frame.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(frame.bottom, GetSystemMetrics(SM_CYSCREEN));
    // The start page was asked for; the control is there or the panel stays blank (Wine without Gecko).
    ASSERT_FALSE(window.AdPanel().Navigations().empty());
    EXPECT_EQ(window.AdPanel().Navigations().front(), "http://127.0.0.1:9/gg/A.php");
    EXPECT_TRUE(seen.messages.empty());
}

// Started with an archive: extracted a second after the window opens into the folder that holds it,
// exactly as zub.exe unpack extracts it; the folder stays closed and "解包完成" stands beside the bar.
TEST(UnpackerWindow, ExtractsTheArchiveItIsGivenAsZubDoes)
{
    TempFolder root;
    const std::string archive = Pack({SampleTree(root, "src")}, root.MakeFolder("in") + "/src.zub");
    root.MakeFolder("zub");
    ASSERT_EQ(ZubUnpack(archive, root / "zub"), 0);

    Seen seen;
    win32::UnpackerWindow window(GetModuleHandleW(nullptr), {archive}, false, TestSettings(seen));
    std::string status;
    int32_t headerReads = 0;
    const bool held = RunWindow(window, [&](HWND dialog) {
        if (!JobEnded(dialog, window)) return false;
        status = ControlText(dialog, IDC_PERCENT);
        headerReads = window.AdPanel().HeaderReads();
        return true;
    });
    ASSERT_TRUE(held);
    EXPECT_EQ(status, "解包完成");
    EXPECT_EQ(headerReads, 2);   // the pre-pass and the extraction
    const auto expected = Tree(root / "zub");
    ASSERT_EQ(expected.size(), 7u);
    auto extracted = Tree(root / "in");
    extracted.erase("src.zub");
    EXPECT_EQ(extracted, expected);
    EXPECT_TRUE(seen.opened.empty());   // from the command line: the folder stays closed ...
    ASSERT_EQ(seen.messages.size(), 1u);   // ... and the message says where the files are, the Windows way
    EXPECT_NE(seen.messages[0].find("解包完成: 已解出 4 个文件。"), std::string::npos) << seen.messages[0];
    EXPECT_NE(seen.messages[0].find("文件在: " + win32::NativePath(root / "in")), std::string::npos) << seen.messages[0];
    EXPECT_EQ(seen.messages[0].find('/'), std::string::npos) << seen.messages[0];
    // Every file and folder extracted shows in Explorer.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(platform::Wide(root / "in"))))
        EXPECT_FALSE(GetFileAttributesW(entry.path().c_str()) & FILE_ATTRIBUTE_HIDDEN) << entry.path();
}

// Several archives: one job over all of them, through the commands with answered choosers, each
// into a new folder beside it or where it lies; the folder opens at the end of a job from a command.
TEST(UnpackerWindow, CommandsExtractSeveralArchivesInOneJob)
{
    TempFolder root;
    const std::string folder = root.MakeFolder("in");
    Pack({SampleTree(root, "one")}, folder + "/one.zub");
    Pack({SampleTree(root, "two")}, folder + "/two.zub");
    MakeFile(folder + "/.hidden.zub", "x");
    MakeFile(folder + "/notes.txt", "x");

    Seen seen;
    win32::UnpackerWindowSettings settings = TestSettings(seen);
    settings.chooserAnswer = std::vector<std::string>{folder};
    win32::UnpackerWindow window(GetModuleHandleW(nullptr), {}, false, settings);
    int phase = 0;
    const bool held = RunWindow(window, [&](HWND dialog) {
        switch (phase) {
        case 0:   // "解压文件夹内每个文件到新目录"
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS, BN_CLICKED), 0);
            phase = 1;
            return false;
        case 1:
            if (!JobEnded(dialog, window)) return false;
            EXPECT_EQ(ControlText(dialog, IDC_PERCENT), "解包完成");
            phase = 2;
            return true;
        }
        return false;
    });
    ASSERT_TRUE(held);
    auto first = Tree(folder + "/one");
    auto second = Tree(folder + "/two");
    EXPECT_EQ(first.size(), 7u);
    EXPECT_EQ(second.size(), 7u);
    EXPECT_EQ(first["one/说明.txt"], "你好, Zubri\n");
    EXPECT_EQ(second["two/docs/empty.bin"], "");
    EXPECT_TRUE(seen.messages.empty()) << seen.messages.front();
    ASSERT_EQ(seen.opened.size(), 1u);   // the folder opens: nothing more to say
}

// Files dropped as Explorer drops them (an HDROP of wide paths).
HDROP DropOf(const std::vector<std::string>& paths)
{
    std::wstring list;
    for (const std::string& path : paths) list += platform::Wide(win32::NativePath(path)) + L'\0';
    list += L'\0';
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::copy(list.begin(), list.end(), reinterpret_cast<wchar_t*>(drop + 1));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// A drop of archives extracts them where they lie, in one job; a drop holding anything else extracts
// nothing and names what is not an archive.
TEST(UnpackerWindow, DroppedArchivesAreExtractedWhereTheyLie)
{
    TempFolder root;
    const std::string folder = root.MakeFolder("in");
    const std::string first = Pack({SampleTree(root, "one")}, folder + "/one.zub");
    const std::string second = Pack({SampleTree(root, "two")}, folder + "/TWO.ZUB");
    const std::string notes = MakeFile(folder + "/notes.txt", "x");

    Seen seen;
    win32::UnpackerWindow window(GetModuleHandleW(nullptr), {}, false, TestSettings(seen));
    int phase = 0;
    const bool held = RunWindow(window, [&](HWND dialog) {
        switch (phase) {
        case 0:
            SendMessageW(dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({first, notes})), 0);
            SendMessageW(dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({first, second})), 0);
            phase = 1;
            return false;
        default: return JobEnded(dialog, window) && ControlText(dialog, IDC_PERCENT) == "解包完成";
        }
    });
    ASSERT_TRUE(held);
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0], DropRefusedMessage({win32::NativePath(notes)}));
    EXPECT_EQ(Tree(folder + "/one")["说明.txt"], "你好, Zubri\n");
    EXPECT_EQ(Tree(folder + "/two")["docs/empty.bin"], "");
}

// A cancelled chooser starts nothing and says "请选择文件!"; so does a folder without archives.
TEST(UnpackerWindow, NothingChosenStartsNothing)
{
    TempFolder root;
    Seen seen;
    win32::UnpackerWindowSettings settings = TestSettings(seen);
    settings.chooserAnswer = std::vector<std::string>{};
    win32::UnpackerWindow window(GetModuleHandleW(nullptr), {}, false, settings);
    size_t command = 0;
    const int commands[] = {IDC_EXTRACT_FILES, IDC_EXTRACT_FILES_TO_NEW_FOLDERS, IDC_EXTRACT_FOLDER,
                            IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS};
    const bool held = RunWindow(window, [&](HWND dialog) {
        if (seen.messages.size() < command) return false;
        if (command == std::size(commands)) return true;
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(commands[command++], BN_CLICKED), 0);
        return false;
    });
    ASSERT_TRUE(held);
    EXPECT_EQ(seen.messages, std::vector<std::string>(4, "请选择文件!"));
    EXPECT_FALSE(window.IsJobRunning());
}

// Closing the window while a job runs cancels it: the files after the place are not extracted, and
// none is left half-written. One decoder: the entries are decoded on the job's worker, which waits while
// the window applies its report and closes, so no file can be extracted meanwhile, however slow the
// window is.
TEST(UnpackerWindow, ClosingCancelsTheJob)
{
    TempFolder root;
    constexpr int kFiles = 20;
    std::vector<std::string> inputs;
    for (int i = 0; i < kFiles; ++i)
        inputs.push_back(MakeFile(root / ("src/f" + std::to_string(100 + i) + ".bin"), Bytes(150000, 100 + i)));
    const std::string archive = Pack({root / "src"}, root.MakeFolder("in") + "/many.zub");
    Seen seen;
    win32::UnpackerWindowSettings settings = TestSettings(seen);
    settings.closeAtPercent = 1;
    settings.decoders = 1;
    win32::UnpackerWindow window(GetModuleHandleW(nullptr), {archive}, false, settings);
    RunWindow(window, [&](HWND) { return false; });   // the window closes itself at 1 %
    const auto extracted = Tree(root / "in/src");
    EXPECT_LT(extracted.size(), size_t(kFiles));
    for (const auto& [name, content] : extracted)
        EXPECT_EQ(content, Bytes(150000, std::stoi(name.substr(1, 3)))) << name;
    EXPECT_TRUE(seen.messages.empty());
}

// The visible top-level windows of a process.
std::vector<HWND> WindowsOf(DWORD processId)
{
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows([](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->processId && IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Unpacker.exe started with document as the shell starts it, in currentFolder; the archive's file must
// appear in extractedIn. Its end-of-job message is answered and its window closed.
void RunAsTheShellDoes(const std::wstring& document, const std::string& currentFolder, const std::string& extractedIn)
{
    std::wstring line = L"\"" + platform::Wide(UNPACKER_PROGRAM_WINDOWS) + L"\" \"" + document + L"\"";
    const std::wstring folder = platform::Wide(win32::NativePath(currentFolder));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                               &process));
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (Tree(extractedIn)["你好.txt"] != "你好" && GetTickCount64() < deadline &&
           WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    }
    EXPECT_EQ(Tree(extractedIn)["你好.txt"], "你好");
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_TIMEOUT);   // the window stays open
    // The end-of-job message says where the files are (the folder stays closed): answered with "确定"
    // (its second button); then the window is closed as the close box closes it.
    bool reportSeen = false;
    bool windowSeen = false;
    while (GetTickCount64() < deadline && WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        for (HWND window : WindowsOf(process.dwProcessId)) {
            const std::string caption = WindowText(window);
            if (caption == kMessageCaption) {
                reportSeen = true;
                PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            } else if (caption == kCaption && reportSeen) {
                windowSeen = true;
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        }
    }
    EXPECT_TRUE(reportSeen);
    EXPECT_TRUE(windowSeen);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Unpacker.exe as the shell's open action starts it,  Unpacker.exe "|ARCHIVE" , with the whole path or
// only the name of an archive in the current folder: the archive is extracted where it lies and the
// window stays open until it is closed.
TEST(UnpackerProgram, OpensTheArchiveTheShellGivesIt)
{
    for (const bool nameOnly : {false, true}) {
        SCOPED_TRACE(nameOnly ? "name only" : "whole path");
        TempFolder root;
        MakeFile(root / "src/你好.txt", "你好");
        const std::string archive = Pack({root / "src/你好.txt"}, root.MakeFolder("in") + "/hello.zub");
        const std::string given = nameOnly ? "hello.zub" : win32::NativePath(archive);
        RunAsTheShellDoes(platform::Wide("|" + given), root / "in", root / "in");
    }
}

// ---- The ad page panel through the control's events ---------------------------------------------

// A browser of its own, to tell the control's page from a frame's.
class FakeBrowserObject : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

class RecordingBrowser : public IBrowserControl {
public:
    void Navigate(const std::string& address) override { loaded.push_back(address); }
    std::vector<std::string> loaded;
};

// NavigateError as the control raises it: (browser, URL, frame, status, cancel), last first.
VARIANT_BOOL RaiseNavigateError(IBrowserEvents& events, IDispatch* browser, IUnknown* top, const wchar_t* url, long status)
{
    VARIANT urlValue, frameValue, statusValue;
    urlValue.vt = VT_BSTR;
    urlValue.bstrVal = SysAllocString(url);
    frameValue.vt = VT_BSTR;
    frameValue.bstrVal = SysAllocString(L"");
    statusValue.vt = VT_I4;
    statusValue.lVal = status;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT arguments[5];
    arguments[4].vt = VT_DISPATCH;
    arguments[4].pdispVal = browser;
    arguments[3].vt = VT_BYREF | VT_VARIANT;
    arguments[3].pvarVal = &urlValue;
    arguments[2].vt = VT_BYREF | VT_VARIANT;
    arguments[2].pvarVal = &frameValue;
    arguments[1].vt = VT_BYREF | VT_VARIANT;
    arguments[1].pvarVal = &statusValue;
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &cancel;
    DISPPARAMS parameters{arguments, nullptr, 5, 0};
    EXPECT_TRUE(win32::DispatchBrowserEvent(DISPID_NAVIGATEERROR, &parameters, top, events));
    SysFreeString(urlValue.bstrVal);
    SysFreeString(frameValue.bstrVal);
    return cancel;
}

// NewWindow3: (new browser out, cancel, flags, URL of the page, URL to open), last first.
constexpr long kUserInitiated = 0x2;   // NWMF_USERINITIATED
VARIANT_BOOL RaiseNewWindow(IBrowserEvents& events, const wchar_t* url, long flags = kUserInitiated)
{
    IDispatch* newBrowser = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT arguments[5];
    arguments[4].vt = VT_BYREF | VT_DISPATCH;
    arguments[4].ppdispVal = &newBrowser;
    arguments[3].vt = VT_BYREF | VT_BOOL;
    arguments[3].pboolVal = &cancel;
    arguments[2].vt = VT_I4;
    arguments[2].lVal = flags;
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = SysAllocString(L"http://127.0.0.1:9/gg/A.php");
    arguments[0].vt = VT_BSTR;
    arguments[0].bstrVal = SysAllocString(url);
    DISPPARAMS parameters{arguments, nullptr, 5, 0};
    EXPECT_TRUE(win32::DispatchBrowserEvent(DISPID_NEWWINDOW3, &parameters, nullptr, events));
    SysFreeString(arguments[1].bstrVal);
    SysFreeString(arguments[0].bstrVal);
    EXPECT_EQ(newBrowser, nullptr);
    return cancel;
}

TEST(AdPagePanelEvents, ErrorsAreCancelledAndTheLocalPageReplacesTheControlsOwnPage)
{
    std::vector<std::function<void()>> later;
    std::vector<std::string> opened;
    BrowserAdPagePanel panel(AdPageNavigator("http://ads.example", "C:\\Zubri\\gg.htm"),
                             [&](std::function<void()> task) { later.push_back(std::move(task)); },
                             [&](const std::string& address) { opened.push_back(address); });
    RecordingBrowser browser;
    panel.SetBrowser(&browser);
    FakeBrowserObject top, frame;
    IUnknown* topIdentity = static_cast<IUnknown*>(static_cast<IDispatch*>(&top));
    panel.ShowStartPage();
    EXPECT_EQ(RaiseNavigateError(panel, &frame, topIdentity, L"http://ads.example/frame.php", 404), VARIANT_TRUE);
    EXPECT_TRUE(later.empty());   // a frame's error: no error page, no fallback
    EXPECT_EQ(RaiseNavigateError(panel, &top, topIdentity, L"http://ads.example/gg/A.php", 500), VARIANT_TRUE);
    ASSERT_EQ(later.size(), 1u);   // loaded after the event has returned
    later[0]();
    EXPECT_EQ(RaiseNavigateError(panel, &top, topIdentity, L"C:\\Zubri\\gg.htm", static_cast<long>(0x800C0005)), VARIANT_TRUE);
    EXPECT_EQ(later.size(), 1u);   // the local page is not tried again and again
    EXPECT_EQ(browser.loaded, (std::vector<std::string>{"http://ads.example/gg/A.php", "C:\\Zubri\\gg.htm"}));

    panel.OnUserClick();
    EXPECT_EQ(RaiseNewWindow(panel, L"https://ads.example/timer", 0), VARIANT_TRUE);   // no gesture
    EXPECT_EQ(RaiseNewWindow(panel, L"https://ads.example/offer?id=1"), VARIANT_TRUE);
    EXPECT_EQ(RaiseNewWindow(panel, L"https://ads.example/second"), VARIANT_TRUE);   // the click is used up
    panel.OnUserClick();
    EXPECT_EQ(RaiseNewWindow(panel, L"file:///C:/Windows/notepad.exe"), VARIANT_TRUE);
    EXPECT_EQ(opened, std::vector<std::string>{"https://ads.example/offer?id=1"});
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_FALSE(win32::DispatchBrowserEvent(DISPID_STATUSTEXTCHANGE, &none, nullptr, panel));
}

// BeforeNavigate2: (browser, URL, flags, frame name, post data, headers, cancel), last first.
VARIANT_BOOL RaiseBeforeNavigate(IBrowserEvents& events, IDispatch* browser, IUnknown* top, const wchar_t* url)
{
    VARIANT urlValue, empty;
    urlValue.vt = VT_BSTR;
    urlValue.bstrVal = SysAllocString(url);
    VariantInit(&empty);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT arguments[7];
    arguments[6].vt = VT_DISPATCH;
    arguments[6].pdispVal = browser;
    arguments[5].vt = VT_BYREF | VT_VARIANT;
    arguments[5].pvarVal = &urlValue;
    for (int i = 1; i <= 4; ++i) {
        arguments[i].vt = VT_BYREF | VT_VARIANT;
        arguments[i].pvarVal = &empty;
    }
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &cancel;
    DISPPARAMS parameters{arguments, nullptr, 7, 0};
    EXPECT_TRUE(win32::DispatchBrowserEvent(DISPID_BEFORENAVIGATE2, &parameters, top, events));
    SysFreeString(urlValue.bstrVal);
    return cancel;
}

// The control's navigations, completions and downloads, read from its events as the control raises
// them and answered as the guard decides.
TEST(AdPagePanelEvents, NavigationsAndDownloadsAreFilteredThroughTheGuard)
{
    std::vector<std::function<void()>> later;
    std::vector<std::string> opened;
    BrowserAdPagePanel panel(AdPageNavigator("http://ads.example", "C:\\Zubri\\gg.htm"),
                             [&](std::function<void()> task) { later.push_back(std::move(task)); },
                             [&](const std::string& address) { opened.push_back(address); });
    RecordingBrowser browser;
    panel.SetBrowser(&browser);
    FakeBrowserObject top, frame;
    IUnknown* topIdentity = static_cast<IUnknown*>(static_cast<IDispatch*>(&top));
    panel.ShowStartPage();
    EXPECT_EQ(RaiseBeforeNavigate(panel, &top, topIdentity, L"http://ads.example/gg/A.php"), VARIANT_FALSE);
    EXPECT_EQ(RaiseBeforeNavigate(panel, &top, topIdentity, L"file:///C:/Zubri/gg.htm"), VARIANT_FALSE);
    EXPECT_EQ(RaiseBeforeNavigate(panel, &frame, topIdentity, L"http://cdn.example/banner.html"), VARIANT_FALSE);
    EXPECT_EQ(RaiseBeforeNavigate(panel, &frame, topIdentity, L"search-ms:query=zubri"), VARIANT_TRUE);
    EXPECT_EQ(RaiseBeforeNavigate(panel, &top, topIdentity, L"http://shop.example/"), VARIANT_TRUE);
    panel.OnUserClick();
    EXPECT_EQ(RaiseBeforeNavigate(panel, &top, topIdentity, L"ms-settings:privacy"), VARIANT_TRUE);
    EXPECT_EQ(RaiseBeforeNavigate(panel, &top, topIdentity, L"http://shop.example/"), VARIANT_TRUE);
    EXPECT_EQ(opened, std::vector<std::string>{"http://shop.example/"});

    // NavigateComplete2: (browser, URL). A redirect that took the page elsewhere brings the local page.
    VARIANT url;
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocString(L"http://redirected.example/");
    VARIANT complete[2];
    complete[1].vt = VT_DISPATCH;
    complete[1].pdispVal = &top;
    complete[0].vt = VT_BYREF | VT_VARIANT;
    complete[0].pvarVal = &url;
    DISPPARAMS completeParameters{complete, nullptr, 2, 0};
    EXPECT_TRUE(win32::DispatchBrowserEvent(DISPID_NAVIGATECOMPLETE2, &completeParameters, topIdentity, panel));
    SysFreeString(url.bstrVal);
    ASSERT_EQ(later.size(), 1u);
    later[0]();
    EXPECT_EQ(browser.loaded.back(), "C:\\Zubri\\gg.htm");

    // FileDownload: (active document, cancel).
    for (const bool activeDocument : {false, true}) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT download[2];
        download[1].vt = VT_BOOL;
        download[1].boolVal = activeDocument ? VARIANT_TRUE : VARIANT_FALSE;
        download[0].vt = VT_BYREF | VT_BOOL;
        download[0].pboolVal = &cancel;
        DISPPARAMS downloadParameters{download, nullptr, 2, 0};
        EXPECT_TRUE(win32::DispatchBrowserEvent(DISPID_FILEDOWNLOAD, &downloadParameters, topIdentity, panel));
        EXPECT_EQ(cancel, activeDocument ? VARIANT_FALSE : VARIANT_TRUE);
    }
}

// The process runs the control with the local page locked down, downloads restricted and pop-ups
// managed, whatever the registry says.
TEST(AdPagePanelEvents, BrowserFeaturesAreLockedDownForTheProcess)
{
    win32::LockDownBrowserFeatures();
    for (const INTERNETFEATURELIST feature : win32::kLockedDownBrowserFeatures)
        EXPECT_EQ(CoInternetIsFeatureEnabled(feature, GET_FEATURE_FROM_PROCESS), S_OK) << feature;
}

// The emulation value for the program's name under HKCU; removed again so the prefix stays as it was.
TEST(AdPagePanelEvents, BrowserEmulationIsSetForTheProgram)
{
    win32::SetBrowserEmulation(L"zubri-test-program.exe");
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, win32::kBrowserEmulationKey, L"zubri-test-program.exe", RRF_RT_REG_DWORD,
                           nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, win32::kBrowserEmulationMode);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, win32::kBrowserEmulationKey, L"zubri-test-program.exe");
}

// The windows of these tests and Unpacker.exe set their browser emulation value in the test prefix;
// it is taken out again, with the keys it made, so the prefix stays as it was.
void DeleteIfEmpty(const wchar_t* key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return;
    DWORD subkeys = 0, values = 0;
    RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(opened);
    if (subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

class BrowserEmulationCleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (const wchar_t* program : {L"unpacker_window_tests.exe", L"Unpacker.exe"})
            RegDeleteKeyValueW(HKEY_CURRENT_USER, win32::kBrowserEmulationKey, program);
        DeleteIfEmpty(win32::kBrowserEmulationKey);
        DeleteIfEmpty(L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl");
    }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new BrowserEmulationCleanup);

} // namespace
} // namespace zubri
