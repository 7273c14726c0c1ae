// The Win32 Packer window driven for real under Wine, in this process: choosers, message boxes and the
// shell are scripted through their interfaces; jobs run on the real packing engine. Run at 100 % and at
// 200 % (--dpi=96 or --dpi=192); zub.exe (--zub=PATH) packs the same inputs for comparison. The
// screenshots are left in this build folder.
#include "packer/PackResultText.h"
#include "packer/PackerCommandLine.h"
#include "packer/PackerWindowTexts.h"
#include "packer/win32/PackerResources.h"
#include "packer/win32/DesktopServices.h"
#include "packer/win32/PackerWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/win32/window/WindowTesting.h"
#include "zubri/ProductConfig.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace zubri;
using namespace zubri::win32packer;
namespace fs = std::filesystem;
using win32window::ControlText;

namespace {

UINT gExpectedDpi = 96;
std::string gZub;

// ---- scripted services ----------------------------------------------------------------------------

class FakeChoosers final : public IChoosers {
public:
    std::optional<std::vector<std::string>> files;
    std::optional<ChosenFolder> folder;
    std::vector<std::string> proposed;   // what the save chooser was opened on
    std::function<std::optional<std::string>(const std::string&)> save = [](const std::string& p) { return p; };

    std::optional<std::vector<std::string>> ChooseFiles(HWND, const std::string&, const std::string&) override
    {
        return files;
    }
    std::optional<std::string> ChooseSavePath(HWND, const std::string& title, const std::string& filterLabel,
                                              const std::string& pattern, const std::string& suffix,
                                              const std::string& proposedPath) override
    {
        EXPECT_EQ(title, packer_texts::kSaveTitle);
        EXPECT_EQ(filterLabel + pattern + suffix, "zub(*.zub)*.zubzub");
        proposed.push_back(proposedPath);
        return save(proposedPath);
    }
    std::optional<ChosenFolder> ChooseFolder(HWND, const std::string&) override { return folder; }
};

struct Shown {
    std::string text;
    std::string caption;
};

class FakeMessages final : public IMessages {
public:
    std::vector<Shown> shown;
    std::vector<Shown> asked;
    std::function<bool()> answer = [] { return true; };

    void ShowMessage(HWND, const std::string& text, const std::string& caption, MessageKind) override
    {
        shown.push_back({text, caption});
    }
    bool AskYesNo(HWND, const std::string& text, const std::string& caption) override
    {
        asked.push_back({text, caption});
        return answer();
    }
    bool AskChoice(HWND, const std::string& text, const std::string& caption, const std::string&,
                   const std::string&) override
    {
        asked.push_back({text, caption});
        return answer();
    }
};

class FakeShell final : public IShell {
public:
    std::vector<std::string> selected, folders, urls;
    void ShowInFileManager(const std::string& path) override { selected.push_back(path); }
    void OpenFolder(const std::string& path) override { folders.push_back(path); }
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
};

// ---- files ---------------------------------------------------------------------------------------

// A fresh folder below the system's temporary folder, as the engine names paths ("C:/.../x").
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        path_ = fs::path(temp) / fs::path(win32window::Wide("zubri-packer-window-" + name));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { std::error_code ignored; fs::remove_all(path_, ignored); }
    std::string Path() const { return FromWindowsPath(path_.wstring()); }
    fs::path Native(const std::string& relative = {}) const
    {
        return relative.empty() ? path_ : path_ / fs::path(win32window::Wide(relative));
    }
    void Write(const std::string& relative, const std::string& content) const
    {
        const fs::path file = Native(relative);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    // Names in the folder that Explorer and dir would not show (hidden), sorted; Wine hides every name
    // beginning with a dot by a rule of its own, so those are left out.
    std::vector<std::string> HiddenNames() const
    {
        std::vector<std::string> names;
        for (const std::string& name : Names())
            if (!name.starts_with('.') && (::GetFileAttributesW(Native(name).c_str()) & FILE_ATTRIBUTE_HIDDEN))
                names.push_back(name);
        return names;
    }
    // Names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(win32window::Utf8(entry.path().filename().wstring()));
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

// Runs zub.exe with these arguments in the folder; its exit status.
int RunZub(const std::vector<std::string>& arguments, const TempFolder& folder)
{
    return zubri::testing::RunProgram(gZub, arguments, folder.Path()).status;
}

// ---- the window ----------------------------------------------------------------------------------

struct Fixture {
    FakeChoosers choosers;
    FakeMessages messages;
    FakeShell shell;
    PackerWindow window{{&choosers, &messages, &shell}};
    HWND dialog = window.Show(::GetModuleHandleW(nullptr));

    void Press(int id) { ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    bool WaitForJobs(int count)
    {
        return zubri::testing::PumpUntil([&] { return window.JobsHandled() >= count; });
    }
    bool Enabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }
    int Position() const { return static_cast<int>(::SendDlgItemMessageW(dialog, IDC_PROGRESS, PBM_GETPOS, 0, 0)); }
};

// Every control of the template where the table puts it, with its text; the IDs shown; the link's host;
// the system menu's item; the first focus. Then a screenshot for a look.
TEST(PackerWindow, TemplateShowsEveryControlAndText)
{
    Fixture f;
    ASSERT_NE(f.dialog, nullptr);
    EXPECT_EQ(win32window::DpiOf(f.dialog), gExpectedDpi);
    EXPECT_EQ(win32window::WindowText(f.dialog), packer_texts::kCaption);
    RECT client{}, units{0, 0, packer_texts::kWidthUnits, packer_texts::kHeightUnits};
    ::GetClientRect(f.dialog, &client);
    ::MapDialogRect(f.dialog, &units);
    // The template's size, or, where the screen's work area is smaller (200 % on 1366 x 768), as much
    // less as makes the whole window fit it, the layout scaled with it.
    RECT frame{};
    ::GetWindowRect(f.dialog, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(f.dialog, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    EXPECT_TRUE(frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
                frame.bottom <= work.bottom)
        << frame.left << "," << frame.top << " " << frame.right << "," << frame.bottom;
    const LONG border = (frame.right - frame.left) - client.right;
    EXPECT_EQ(client.right, std::min(units.right, work.right - work.left - border));
    EXPECT_EQ(client.bottom, units.bottom);
    const double across = double(client.right) / units.right;

    struct Control {
        int id;
        const char* text;
        RECT at;   // left, top, width, height in dialog units (in the fields left, top, right, bottom)
        bool visible;
    };
    using namespace packer_texts;
    const Control controls[] = {
        {IDC_PACK_FILES, kPackFilesButton, {19, 107, 60, 23}, true},
        {IDC_PACK_FOLDER, kPackFolderButton, {86, 107, 73, 23}, true},
        {IDC_PACK_EACH, kPackEachButton, {166, 107, 167, 23}, true},
        {IDC_CANCEL_BUTTON, kCancelButton, {340, 107, 60, 23}, true},
        {IDOK, kDefaultButton, {7, 129, 60, 23}, false},
        {IDCANCEL, kHiddenCancelButton, {7, 136, 50, 16}, false},
        {IDC_START_PACK, kStartPackButton, {243, 129, 60, 23}, false},
        {IDC_PROGRESS, "", {21, 88, 350, 14}, true},
        {IDC_PERCENT, "0%", {380, 90, 33, 8}, true},
        {IDC_USER_ID, "6", {112, 31, 59, 14}, true},
        {IDC_AD_PAGE_ID, "8", {248, 31, 59, 14}, true},
    };
    for (const Control& c : controls) {
        const HWND control = ::GetDlgItem(f.dialog, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(ControlText(f.dialog, c.id), c.text) << c.id;
        EXPECT_EQ(::IsWindowVisible(control) != FALSE, c.visible) << c.id;
        // Position and size are each mapped from dialog units, as the dialog manager does.
        RECT want = c.at;
        ::MapDialogRect(f.dialog, &want);
        RECT got{};
        ::GetWindowRect(control, &got);
        ::MapWindowPoints(nullptr, f.dialog, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_NEAR(got.left, want.left * across, 1) << c.id;
        EXPECT_EQ(got.top, want.top) << c.id;
        EXPECT_NEAR(got.right - got.left, want.right * across, 1) << c.id;
        EXPECT_EQ(got.bottom - got.top, want.bottom) << c.id;
        // A button's words fit inside it.
        if (c.visible && c.id != IDC_PROGRESS && c.id != IDC_PERCENT && c.id != IDC_USER_ID && c.id != IDC_AD_PAGE_ID) {
            EXPECT_LE(win32window::TextWidth(control, win32window::Wide(c.text)), got.right - got.left - 4) << c.id;
        }
    }
    for (const int id : {IDC_USER_ID, IDC_AD_PAGE_ID})
        EXPECT_TRUE(::GetWindowLongW(::GetDlgItem(f.dialog, id), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(ControlText(f.dialog, IDC_HOME_PAGE),
              std::string(kHomePageNote) + " " + HostOf(ZUBRI_SERVER_URL));
    // The labels without numbers, by their text.
    std::vector<std::string> statics;
    ::EnumChildWindows(
        f.dialog,
        [](HWND child, LPARAM list) {
            if (::GetDlgCtrlID(child) == -1 || ::GetDlgCtrlID(child) == 0xFFFF)
                reinterpret_cast<std::vector<std::string>*>(list)->push_back(win32window::WindowText(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&statics));
    std::sort(statics.begin(), statics.end());
    std::vector<std::string> labels{kAdPageIdLabel, kProgressLabel, kUserIdLabel, kShareGroup};
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(statics, labels);

    const HMENU menu = ::GetSystemMenu(f.dialog, FALSE);
    wchar_t item[64] = {};
    ::GetMenuStringW(menu, IDM_ABOUT, item, 64, MF_BYCOMMAND);
    EXPECT_EQ(win32window::Utf8(item), kAboutMenuItem);
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(f.dialog, IDC_PACK_FILES));
    EXPECT_NE(::SendMessageW(f.dialog, WM_GETICON, ICON_SMALL, 0), 0);

    std::string error;
    EXPECT_TRUE(win32window::SaveWindowPng(f.dialog, zubri::testing::ScreenshotPath("packer_" + std::to_string(gExpectedDpi)), &error))
        << error;
}

// "压缩文件夹" through the window: the proposal, the job, the bar at the end, the message, Explorer; the
// archive is byte for byte what zub.exe packs of the same folder.
TEST(PackerWindow, PackingAFolderGivesTheArchiveZubPacks)
{
    TempFolder temp("folder");
    temp.Write("照片/一.txt", "第一个文件\n");
    temp.Write("照片/sub/b.bin", Noise(200000, 1));
    temp.Write("照片/空.txt", "");
    fs::create_directories(temp.Native("照片/空文件夹"));

    Fixture f;
    f.choosers.folder = ChosenFolder{temp.Path() + "/照片", "照片"};
    f.Press(IDC_PACK_FOLDER);
    ASSERT_TRUE(f.WaitForJobs(1));
    const std::string archive = temp.Path() + "/照片.zub";
    EXPECT_EQ(f.choosers.proposed, std::vector<std::string>{archive});
    EXPECT_EQ(f.window.Job().baseFolder, temp.Path() + "/");
    EXPECT_TRUE(f.window.LastResult().WroteEverything());
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].caption, kPackedCaption);
    EXPECT_EQ(f.messages.shown[0].text.rfind(kPackedText, 0), 0u) << f.messages.shown[0].text;
    // The message names the archive as Windows writes paths.
    const std::string shownPath = win32window::Utf8(ToWindowsPath(archive));
    EXPECT_NE(f.messages.shown[0].text.find(shownPath), std::string::npos) << f.messages.shown[0].text;
    EXPECT_EQ(f.messages.shown[0].text.find('/'), std::string::npos) << f.messages.shown[0].text;
    EXPECT_EQ(f.shell.selected, std::vector<std::string>{archive});
    EXPECT_EQ(temp.HiddenNames(), std::vector<std::string>{});
    EXPECT_EQ(f.Position(), 100);
    EXPECT_EQ(ControlText(f.dialog, IDC_PERCENT), packer_texts::kPackCompleteText);
    for (const int id : {IDC_PACK_FILES, IDC_PACK_FOLDER, IDC_PACK_EACH}) EXPECT_TRUE(f.Enabled(id));

    ASSERT_FALSE(gZub.empty()) << "--zub=PATH";
    ASSERT_EQ(RunZub({"pack", "-o", "zub.zub", "照片"}, temp), 0);
    const std::string fromWindow = ReadAll(temp.Native("照片.zub"));
    EXPECT_FALSE(fromWindow.empty());
    EXPECT_TRUE(fromWindow == ReadAll(temp.Native("zub.zub"))) << "the window's archive differs from zub.exe's";
}

// Chosen files, a drop and the batch fill the job as the Qt window does; the batch's archives match zub's.
TEST(PackerWindow, FilesDropAndBatchFillTheJob)
{
    TempFolder temp("items");
    temp.Write("报告.final.doc", "a");
    temp.Write("README", "b");
    temp.Write("sub/c.txt", "c");
    temp.Write(".git/x", "hidden");
    const std::string base = temp.Path() + "/";

    Fixture f;
    // Chosen files: named after the first, up to its first dot.
    f.choosers.files = std::vector<std::string>{base + "报告.final.doc", base + "README"};
    f.Press(IDC_PACK_FILES);
    ASSERT_TRUE(f.WaitForJobs(1));
    EXPECT_EQ(f.choosers.proposed.back(), base + "报告.zub");
    EXPECT_EQ(f.window.Job().inputs, *f.choosers.files);

    // A drop of a folder, as a shell's drag would hand it over.
    const std::wstring dropped = ToWindowsPath(base + "sub") + L'\0';
    const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + (dropped.size() + 1) * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), dropped.c_str(), dropped.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ::PostMessageW(f.dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    ASSERT_TRUE(f.WaitForJobs(2));
    EXPECT_EQ(f.choosers.proposed.back(), base + "sub.zub");
    EXPECT_EQ(f.window.Job().inputs, std::vector<std::string>{base + "sub"});

    // The batch: every item but those beginning with a dot (the two archives above are items now, and
    // are not packed again).
    fs::remove(temp.Native("报告.zub"));
    fs::remove(temp.Native("sub.zub"));
    f.choosers.folder = ChosenFolder{temp.Path(), "items"};
    f.Press(IDC_PACK_EACH);
    ASSERT_TRUE(f.WaitForJobs(3));
    EXPECT_EQ(f.window.Job().inputs.size(), 3u);
    EXPECT_EQ(f.shell.folders, std::vector<std::string>{base});
    EXPECT_EQ(temp.Names(), (std::vector<std::string>{".git", "README", "README.zub", "sub", "sub.zub", "报告.final.doc", "报告.zub"}));
    EXPECT_EQ(temp.HiddenNames(), std::vector<std::string>{});   // every archive of the batch shows
    ASSERT_EQ(RunZub({"pack", "-o", "zub.zub", "sub"}, temp), 0);
    EXPECT_TRUE(ReadAll(temp.Native("sub.zub")) == ReadAll(temp.Native("zub.zub")));
}

// Cancel during a job leaves nothing: no archive, no hidden file; an archive it was to replace stays
// whole. The cancel button keeps the window; Esc closes it once the job has ended.
TEST(PackerWindow, CancelLeavesNothingBehind)
{
    for (const bool escape : {false, true}) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(escape ? "Esc" : "取  消") + (replacing ? ", replacing" : ""));
            TempFolder temp("cancel");
            temp.Write("big/noise.bin", Noise(24 << 20, 2));
            if (replacing) temp.Write("big.zub", "the old archive");
            const std::vector<std::string> before = temp.Names();

            auto f = std::make_unique<Fixture>();
            f->choosers.folder = ChosenFolder{temp.Path() + "/big", "big"};
            f->Press(IDC_PACK_FOLDER);
            // Once the file is being packed (the status line names it), the job is stopped.
            ASSERT_TRUE(zubri::testing::PumpUntil(
                [&] { return ControlText(f->dialog, IDC_DETAIL).find("noise.bin") != std::string::npos; }));
            EXPECT_TRUE(f->window.IsJobRunning());
            // The one button a job leaves has the focus (Esc still reaches the window).
            EXPECT_EQ(::GetFocus(), ::GetDlgItem(f->dialog, IDC_CANCEL_BUTTON));
            if (!escape && !replacing) {
                // The window while it packs: the bar, the file, speed and time left once known.
                win32window::SaveWindowPng(f->dialog, zubri::testing::ScreenshotPath("packer_running_" + std::to_string(gExpectedDpi)));
            }
            if (escape) {
                f->Press(IDCANCEL);
                ASSERT_TRUE(zubri::testing::PumpUntil([&] { return f->window.Closed(); }));
                EXPECT_TRUE(f->messages.shown.empty());
            } else {
                f->Press(IDC_CANCEL_BUTTON);
                ASSERT_TRUE(f->WaitForJobs(1));
                EXPECT_FALSE(f->window.Closed());
                EXPECT_TRUE(f->window.LastResult().cancelled);
                EXPECT_EQ(ControlText(f->dialog, IDC_PERCENT), EndStatusOf(f->window.LastResult()).word);
                EXPECT_EQ(f->Position(), 0);
                EXPECT_TRUE(f->shell.selected.empty());
                for (const int id : {IDC_PACK_FILES, IDC_PACK_FOLDER, IDC_PACK_EACH}) EXPECT_TRUE(f->Enabled(id));
                EXPECT_EQ(::GetFocus(), ::GetDlgItem(f->dialog, IDC_PACK_FOLDER));
            }
            f.reset();
            EXPECT_EQ(temp.Names(), before);
            if (replacing) {
                EXPECT_EQ(ReadAll(temp.Native("big.zub")), "the old archive");
            }
        }
    }
}

// The engine's overwrite question reaches the window's thread while the worker waits (a sent message):
// it names the archive; No keeps the old archive whole, Yes replaces it with what zub.exe packs.
TEST(PackerWindow, OverwriteQuestionIsAnsweredOnTheWindowsThread)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Yes" : "No");
        TempFolder temp("overwrite");
        temp.Write("文档/a.txt", "aaaa");
        temp.Write("文档.zub", "the old archive");
        Fixture f;
        DWORD askedOn = 0;
        f.messages.answer = [&] {
            askedOn = ::GetCurrentThreadId();
            return replace;
        };
        f.choosers.folder = ChosenFolder{temp.Path() + "/文档", "文档"};
        f.Press(IDC_PACK_FOLDER);
        ASSERT_TRUE(f.WaitForJobs(1));
        EXPECT_EQ(askedOn, ::GetCurrentThreadId());
        ASSERT_EQ(f.messages.asked.size(), 1u);
        // The shared question, naming the folder the Windows way.
        std::string question = OverwriteQuestion(temp.Path() + "/文档.zub");
        std::replace(question.begin(), question.end(), '/', '\\');
        EXPECT_EQ(f.messages.asked[0].text, question);
        EXPECT_EQ(f.messages.asked[0].caption, kOverwriteCaption);
        EXPECT_EQ(f.window.LastResult().overwriteDeclined, !replace);
        EXPECT_EQ(ControlText(f.dialog, IDC_PERCENT), EndStatusOf(f.window.LastResult()).word);
        if (replace) {
            ASSERT_EQ(RunZub({"pack", "-o", "zub.zub", "文档"}, temp), 0);
            EXPECT_TRUE(ReadAll(temp.Native("文档.zub")) == ReadAll(temp.Native("zub.zub")));
        } else {
            EXPECT_EQ(ReadAll(temp.Native("文档.zub")), "the old archive");
            EXPECT_TRUE(f.shell.selected.empty());
        }
    }
}

// The real save chooser, as Packer.exe opens it: the title, the proposed name in the proposed folder, and
// the confirmed path back in the engine's form. Screenshotted for a look.
TEST(PackerWindow, DesktopSaveChooserOpensOnTheProposal)
{
    TempFolder temp("chooser");
    temp.Write("报告.txt", "a");
    Fixture f;
    DesktopChoosers choosers;
    std::string title, name;
    zubri::testing::NextWindowOfThread watcher(L"#32770", [&](HWND chooser) {
        title = win32window::WindowText(chooser);
        // Pressed once the chooser runs its own loop and has filled in its name box.
        ::SetTimer(chooser, 7, 200, [](HWND shown, UINT, UINT_PTR, DWORD) {
            ::KillTimer(shown, 7);
            win32window::SaveWindowPng(shown, zubri::testing::ScreenshotPath("packer_save_chooser_" + std::to_string(gExpectedDpi)));
            ::PostMessageW(shown, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
    });
    const auto chosen = choosers.ChooseSavePath(f.dialog, packer_texts::kSaveTitle, packer_texts::kArchiveFilter,
                                                packer_texts::kArchivePattern, packer_texts::kArchiveSuffix,
                                                temp.Path() + "/报告.zub");
    EXPECT_TRUE(watcher.Seen());
    EXPECT_EQ(title, packer_texts::kSaveTitle);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, temp.Path() + "/报告.zub");
}

// Windows' command line: paths as the wide command line gives them ("\" already "/").
TEST(PackerWindow, CommandLinePathsOnWindows)
{
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"C:/a/../b/"}, {"C:/b"}},
        {{"x.txt", "./d/"}, {"C:/cur/x.txt", "C:/cur/d"}},
        {{"C:/"}, {"C:/"}},
        {{"文件/照片"}, {"C:/cur/文件/照片"}},
    };
    for (const auto& [given, items] : cases) {
        EXPECT_EQ(ParsePackerArguments(given, "C:/cur").items, items) << given[0];
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dpi=", 6) == 0) gExpectedDpi = static_cast<UINT>(std::atoi(argv[i] + 6));
        if (std::strncmp(argv[i], "--zub=", 6) == 0) gZub = argv[i] + 6;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    ::OleInitialize(nullptr);
    const int result = RUN_ALL_TESTS();
    ::OleUninitialize();
    return result;
}
