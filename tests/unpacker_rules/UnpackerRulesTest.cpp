// The rules both Unpacker windows share: the commands' modes, which folder entries and dropped files
// are archives, the job's end as the window shows it, and the ad page panel's navigation decisions.
#include "tests/support/TempFolder.h"
#include "unpacker/AdPageGuard.h"
#include "unpacker/AdPageNavigator.h"
#include "unpacker/BrowserAdPagePanel.h"
#include "unpacker/UnpackerRules.h"
#include "unpacker/WindowQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace zubri {
namespace {

using testing::TempFolder;

TEST(UnpackerCommands, ModeFollowsTheCommandAndTheNumberOfArchives)
{
    struct Case {
        ExtractCommand command;
        size_t count;
        int32_t mode;
    };
    const Case cases[] = {
        {ExtractCommand::Files, 1, kModeOneHere},        {ExtractCommand::Files, 2, kModeManyHere},
        {ExtractCommand::FilesToNewFolders, 1, kModeOneNewFolder},
        {ExtractCommand::FilesToNewFolders, 2, kModeManyNewFolder},
        {ExtractCommand::Folder, 1, kModeOneHere},       {ExtractCommand::Folder, 3, kModeManyHere},
        {ExtractCommand::FolderToNewFolders, 1, kModeOneNewFolder},
        {ExtractCommand::FolderToNewFolders, 2048, kModeManyNewFolder},
        {ExtractCommand::Files, 0, kModeNone},           {ExtractCommand::FolderToNewFolders, 0, kModeNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModeFor(c.command, c.count), c.mode) << RuleOf(c.command).text << " with " << c.count;
    EXPECT_FALSE(RuleOf(ExtractCommand::FilesToNewFolders).fromFolder);
    EXPECT_TRUE(RuleOf(ExtractCommand::Folder).fromFolder);
}

// ".zub" anywhere in the name, exactly so, and no leading dot; the first entry counts like the rest.
TEST(UnpackerCommands, FolderCommandsTakeNamesHoldingTheExtension)
{
    TempFolder folder;
    for (const char* name : {"a.zub", "b.zub.bak", ".c.zub", "notes.txt", "D.ZUB", "photo 1.zub"}) folder.MakeFile(name, "x");
    folder.MakeFolder("sub.zub");   // the entry's kind is not looked at
    std::vector<std::string> archives = ArchivesInFolder(folder.Path() + "/");
    std::sort(archives.begin(), archives.end());
    const std::vector<std::string> expected{folder / "a.zub", folder / "b.zub.bak", folder / "photo 1.zub",
                                            folder / "sub.zub"};
    EXPECT_EQ(archives, expected);
    EXPECT_TRUE(ArchivesInFolder(folder / "missing").empty());
}

TEST(UnpackerCommands, DropTakesArchivesByTheirExtensionInAnyCase)
{
    for (const char* name : {"a.zub", "A.ZUB", "x.Zub", ".zub"}) EXPECT_TRUE(IsDroppableArchiveName(name)) << name;
    for (const char* name : {"a.zub.bak", "zub", "a.zip", ""}) EXPECT_FALSE(IsDroppableArchiveName(name)) << name;
    EXPECT_EQ(DropRefusedMessage({"/in/a.txt", "/in/b"}),
              std::string(kOnlyArchivesDroppedText) + "\n    /in/a.txt\n    /in/b");
}

TEST(UnpackerCommands, TargetsAreTheArchivesFoldersOrNewFoldersBesideThem)
{
    UnpackJob job;
    job.archives = {"/in/a.zub", "/in/sub/photos.2020.zub", "/b.zub", "C:/c.zub"};
    job.mode = kModeManyHere;
    std::vector<ArchiveTarget> targets = TargetsOf(job);
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].folder, "/in");
    EXPECT_EQ(targets[1].folder, "/in/sub");
    EXPECT_EQ(targets[2].folder, "/");     // a root keeps its separator
    EXPECT_EQ(targets[3].folder, "C:/");   // "C:" alone would be the drive's current folder
    job.mode = kModeManyNewFolder;
    targets = TargetsOf(job);
    EXPECT_EQ(targets[0].folder, "/in/a");
    EXPECT_EQ(targets[1].folder, "/in/sub/photos");
    EXPECT_EQ(targets[2].folder, "/b");
    EXPECT_EQ(targets[3].folder, "C:/c");
}

// Only the first completion report counts; the folder opens only when the job asked for it and
// there is a file manager, otherwise the message says where the files are.
TEST(UnpackJobState, EndOfJobFollowsTheFirstCompletionAndTheResult)
{
    UnpackJob job;
    job.archives = {"/in/a.zub"};
    job.mode = kModeOneHere;
    const auto now = UnpackJobState::Clock::now();
    UnpackResult clean;
    clean.filesExtracted = 2;

    UnpackJobState state;
    state.Started(job, now);
    EXPECT_TRUE(state.Running());
    state.Progress(40);
    state.Completed(true, "/in/");
    state.Completed(false, "/elsewhere/");   // a later completion report changes nothing
    UnpackJobState::End end = state.Ended(clean, true);
    EXPECT_FALSE(state.Running());
    EXPECT_EQ(end.barPercent, 100);
    EXPECT_EQ(end.folderToOpen, "/in/");
    EXPECT_EQ(end.report.statusText, kCompleteText);
    EXPECT_TRUE(end.report.message.empty());

    state.Started(job, now);   // from the command line: the folder stays closed, the message says where
    state.Completed(false, "/in/");
    end = state.Ended(clean, true);
    EXPECT_TRUE(end.folderToOpen.empty());
    EXPECT_EQ(end.report.message, "解包完成: 已解出 2 个文件。\n文件在: /in");

    state.Started(job, now);   // cancelled at 40 %: the bar stays there, nothing opens
    state.Progress(40);
    UnpackResult cancelled;
    cancelled.cancelled = true;
    end = state.Ended(cancelled, true);
    EXPECT_EQ(end.barPercent, 40);
    EXPECT_TRUE(end.folderToOpen.empty());
    EXPECT_EQ(end.report.statusText, kIncompleteText);

    state.Started(job, now);   // no file manager
    state.Completed(true, "/in/");
    end = state.Ended(clean, false);
    EXPECT_TRUE(end.folderToOpen.empty());
    EXPECT_NE(end.report.message.find("文件在: /in"), std::string::npos);
}

TEST(UnpackJobState, DetailNamesTheFileThenSpeedAndTimeLeft)
{
    UnpackJob job;
    job.archives = {"/in/a.zub"};
    const auto start = UnpackJobState::Clock::now();
    UnpackJobState state;
    state.Started(job, start);
    EXPECT_EQ(state.DetailText(), "");
    state.EntryStarted("docs/报告.txt");
    EXPECT_EQ(state.DetailText(), "正在解压 docs/报告.txt");
    for (int second = 1; second <= 4; ++second)
        state.BytesDone(uint64_t(second) << 20, 8u << 20, start + std::chrono::seconds(second));
    EXPECT_EQ(state.DetailText(), "正在解压 docs/报告.txt   速度 1.0 MB/s   剩余 0:04");
}

// ---- The ad page panel's decisions -----------------------------------------------------------------

TEST(AdPageNavigator, StartPageAndAdPagesUnderTheServerBase)
{
    AdPageNavigator navigator("http://ads.example/", "file:///C:/Zubri/gg.htm");
    EXPECT_EQ(navigator.StartPage(), "http://ads.example/gg/A.php");
    EXPECT_EQ(navigator.OnArchiveHeader(8, 6), "http://ads.example/gg/8.php?yhid=6");
    EXPECT_EQ(navigator.OnArchiveHeader(9, 6), std::nullopt);   // the second read never navigates
    EXPECT_EQ(navigator.OnArchiveHeader(-1, 6), "http://ads.example/gg/-1.php?yhid=6");
    EXPECT_EQ(navigator.HeaderReads(), 3);
    navigator.StartPage();   // counting begins again
    EXPECT_EQ(navigator.OnArchiveHeader(-1, 7), "http://ads.example/gg/-1.php?yhid=7");
}

// The local page once for each navigation the panel started: a local page that cannot be shown
// either is not tried again and again; the next navigation may fall back again.
TEST(AdPageNavigator, FallsBackToTheLocalPageOncePerNavigation)
{
    AdPageNavigator navigator("http://ads.example", "file:///C:/Zubri/gg.htm");
    EXPECT_EQ(navigator.OnLoadFailed(), std::nullopt);   // nothing started yet
    navigator.StartPage();
    EXPECT_EQ(navigator.OnLoadFailed(), "file:///C:/Zubri/gg.htm");
    EXPECT_EQ(navigator.OnLoadFailed(), std::nullopt);   // the local page failed too
    ASSERT_TRUE(navigator.OnArchiveHeader(8, 6));
    EXPECT_EQ(navigator.OnLoadFailed(), "file:///C:/Zubri/gg.htm");
    EXPECT_FALSE(navigator.OnArchiveHeader(8, 6));   // no navigation: no new fallback
    EXPECT_EQ(navigator.OnLoadFailed(), std::nullopt);
}

// Where the renderer cannot be confined, the local page stands for every page of the server; the
// header reads are counted all the same.
TEST(AdPageNavigator, WithoutRemotePagesOnlyTheLocalPage)
{
    AdPageNavigator navigator("http://ads.example", "file:///opt/zubri/gg.htm", false);
    EXPECT_EQ(navigator.StartPage(), "file:///opt/zubri/gg.htm");
    EXPECT_EQ(navigator.OnArchiveHeader(8, 6), std::nullopt);
    EXPECT_EQ(navigator.HeaderReads(), 1);
    EXPECT_EQ(navigator.OnLoadFailed(), std::nullopt);   // the local page is not tried again and again
}

TEST(AdPageGuard, OnlyWebAddressesAreWebAddresses)
{
    for (const char* url : {"http://ads.example/x", "HTTPS://ads.example/", "https://a"})
        EXPECT_TRUE(AdPageGuard::IsWebAddress(url)) << url;
    for (const char* url : {"file:///C:/Windows/system32/calc.exe", "javascript:alert(1)", "mailto:a@b", "about:blank",
                            "ms-settings:", "http:", "", "C:\\x.exe", "res://ieframe.dll/", "smb://h/s.desktop"})
        EXPECT_FALSE(AdPageGuard::IsWebAddress(url)) << url;
}

TEST(AdPageGuard, OriginsAsBrowsersSeeThem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://Ads.Example/gg/A.php", "http://ads.example:80"},
        {"https://ads.example", "https://ads.example:443"},
        {"http://127.0.0.1:8080/x?y#z", "http://127.0.0.1:8080"},
        {"http://ads.example:8080@evil.example/", "http://evil.example:80"},   // the user part is not the host
        {"http://evil.example\\@ads.example/", "http://evil.example:80"},      // nor does a backslash hide it
        {"http://[::1]:81/", "http://[::1]:81"},
        {"ftp://ads.example/", ""},
        {"http:///", ""},
    };
    for (const auto& [address, origin] : cases) EXPECT_EQ(WebOrigin(address), origin) << address;
}

// What a page may load, in its own place and in its frames.
TEST(AdPageGuard, TheTopFrameStaysOnTheProductServerOrTheLocalPage)
{
    using enum PageAction;
    struct Case {
        const char* address;
        bool topFrame;
        bool redirect;
        bool clicked;
        PageAction action;
    };
    const Case cases[] = {
        {"http://ads.example/gg/8.php?yhid=6", true, false, false, Load},
        {"http://ads.example:80/next.php", true, true, false, Load},
        {"file:///opt/zubri/gg.htm", true, false, false, Load},
        {"javascript:void(0)", true, false, false, Load},
        {"https://ads.example/secure.php", true, false, false, Refuse},   // another origin: another scheme
        {"http://shop.example/", true, false, false, Refuse},           // a script, with no click
        {"http://shop.example/", true, false, true, OpenInUserBrowser},
        {"http://shop.example/", true, true, true, ShowLocalPage},       // a server sent the page away
        {"file:///etc/passwd", true, false, true, Refuse},
        {"about:blank", true, false, true, Refuse},
        {"data:text/html,<h1>x", true, false, true, Refuse},
        {"http://cdn.example/banner.html", false, false, false, Load},   // what a page embeds is its own
        {"data:text/html,<h1>x", false, false, false, Load},
        {"about:blank", false, false, false, Load},
    };
    for (const Case& c : cases) {
        AdPageGuard guard("http://ads.example/", "/opt/zubri/gg.htm");
        if (c.clicked) guard.OnUserClick();
        EXPECT_EQ(guard.OnNavigation({c.address, c.topFrame, c.redirect}), c.action) << c.address;
    }
    // Other programs' address schemes go nowhere, clicked or not, in the page or in a frame.
    for (const char* address : {"smb://host/share/setup.desktop", "sftp://host/x", "ssh://host", "apt:zubri",
                                "vscode://file/x", "zubri-made-up:x", "mailto:a@b.example", "tel:123", "ftp://host/x",
                                "ms-settings:", "search-ms:query=x", "file:///home/user/", "res://ieframe.dll/"}) {
        for (const bool topFrame : {true, false}) {
            AdPageGuard guard("http://ads.example", "/opt/zubri/gg.htm");
            guard.OnUserClick();
            EXPECT_EQ(guard.OnNavigation({address, topFrame, false}), Refuse) << address;
            EXPECT_EQ(guard.OnNewWindow(address, true), Refuse) << address;
        }
    }
}

// One click lets one web address out, and only for a while; a new window needs the engine's word
// that a gesture asked for it as well.
TEST(AdPageGuard, OneAddressGoesToTheUsersBrowserPerClick)
{
    using enum PageAction;
    const auto start = AdPageGuard::Clock::now();
    AdPageGuard guard("http://ads.example", "C:\\Zubri\\gg.htm");
    EXPECT_EQ(guard.OnNewWindow("http://shop.example/", true, start), Refuse);   // no click yet
    guard.OnUserClick(start);
    EXPECT_EQ(guard.OnNewWindow("http://shop.example/", false, start), Refuse);   // no gesture: a timer's pop-up
    EXPECT_EQ(guard.OnNewWindow("http://shop.example/1", true, start), OpenInUserBrowser);
    EXPECT_EQ(guard.OnNewWindow("http://shop.example/2", true, start), Refuse);
    EXPECT_EQ(guard.OnNavigation({"http://shop.example/3"}, start), Refuse);
    guard.OnUserClick(start);
    EXPECT_EQ(guard.OnNavigation({"http://shop.example/4"}, start + AdPageGuard::kClickLifetime), OpenInUserBrowser);
    guard.OnUserClick(start);
    EXPECT_EQ(guard.OnNavigation({"http://shop.example/5"}, start + AdPageGuard::kClickLifetime + std::chrono::seconds(1)),
              Refuse);
    // Two quick clicks before the page has acted: two addresses, no third.
    guard.OnUserClick(start);
    guard.OnUserClick(start);
    EXPECT_EQ(guard.OnNavigation({"http://shop.example/6"}, start), OpenInUserBrowser);
    EXPECT_EQ(guard.OnNewWindow("http://shop.example/7", true, start), OpenInUserBrowser);
    EXPECT_EQ(guard.OnNewWindow("http://shop.example/8", true, start), Refuse);
}

TEST(AdPageGuard, TheLocalPageInEveryFormAndWhatMayStayShown)
{
    using enum PageAction;
    AdPageGuard windows("http://ads.example", "C:\\Program Files\\Zubri\\gg.htm");
    for (const char* address : {"C:\\Program Files\\Zubri\\gg.htm", "file:///C:/Program%20Files/Zubri/gg.htm",
                                "file:///c:/program files/zubri/GG.HTM", "file://C:\\Program Files\\Zubri\\gg.htm"})
        EXPECT_TRUE(windows.IsOwnPage(address)) << address;
    EXPECT_FALSE(windows.IsOwnPage("file:///C:/Program%20Files/Zubri/other.htm"));
    AdPageGuard linux("http://ads.example", "file:///usr/lib/zubri/gg.htm");
    EXPECT_TRUE(linux.IsOwnPage("file:///usr/lib/zubri/gg.htm"));
    EXPECT_FALSE(linux.IsOwnPage("file:///usr/lib/zubri/GG.htm"));   // case counts on Linux
    EXPECT_EQ(linux.OnShown("http://ads.example/gg/A.php"), Load);
    EXPECT_EQ(linux.OnShown("file:///usr/lib/zubri/gg.htm"), Load);
    EXPECT_EQ(linux.OnShown(""), Load);
    EXPECT_EQ(linux.OnShown("http://elsewhere.example/"), ShowLocalPage);
    EXPECT_EQ(linux.OnShown("file:///etc/passwd"), ShowLocalPage);
}

// The panel over a browser control, driven through the control's events.
class RecordingBrowser : public IBrowserControl {
public:
    void Navigate(const std::string& address) override { loaded.push_back(address); }
    std::vector<std::string> loaded;
};

struct PanelUnderTest {
    std::vector<std::function<void()>> windowTasks;
    std::vector<std::string> opened;
    RecordingBrowser browser;
    BrowserAdPagePanel panel{AdPageNavigator("http://ads.example", "file:///C:/Zubri/gg.htm"),
                             [this](std::function<void()> task) { windowTasks.push_back(std::move(task)); },
                             [this](const std::string& address) { opened.push_back(address); }};

    PanelUnderTest() { panel.SetBrowser(&browser); }
    void RunWindowTasks()
    {
        auto tasks = std::move(windowTasks);
        windowTasks.clear();
        for (auto& task : tasks) task();
    }
};

TEST(BrowserAdPagePanel, ErrorsAreCancelledAndTheControlsOwnPageFallsBackOnce)
{
    PanelUnderTest t;
    t.panel.ShowStartPage();
    EXPECT_TRUE(t.panel.OnNavigateError("http://ads.example/gg/A.php", false, 404));   // a frame: no fallback
    t.RunWindowTasks();
    EXPECT_TRUE(t.panel.OnNavigateError("http://ads.example/gg/A.php", true, 500));
    EXPECT_EQ(t.browser.loaded.size(), 1u);   // not from inside the event ...
    t.RunWindowTasks();                       // ... but right after it
    EXPECT_TRUE(t.panel.OnNavigateError("file:///C:/Zubri/gg.htm", true, -2146697211));   // the local page fails too
    t.RunWindowTasks();
    const std::vector<std::string> expected{"http://ads.example/gg/A.php", "file:///C:/Zubri/gg.htm"};
    EXPECT_EQ(t.browser.loaded, expected);
    EXPECT_EQ(t.panel.Navigations(), expected);
}

TEST(BrowserAdPagePanel, HeadersNavigateOnTheWindowThreadInOrder)
{
    PanelUnderTest t;
    t.panel.ShowStartPage();
    t.panel.OnArchiveHeader(1, 6);
    t.panel.OnArchiveHeader(2, 6);
    t.panel.OnArchiveHeader(3, 6);
    EXPECT_EQ(t.browser.loaded.size(), 1u);   // the worker never navigates itself
    t.RunWindowTasks();
    const std::vector<std::string> expected{"http://ads.example/gg/A.php", "http://ads.example/gg/1.php?yhid=6",
                                            "http://ads.example/gg/3.php?yhid=6"};
    EXPECT_EQ(t.browser.loaded, expected);
}

TEST(BrowserAdPagePanel, NewWindowsGoToTheUsersBrowserOnlyForAClickedWebAddress)
{
    PanelUnderTest t;
    EXPECT_TRUE(t.panel.OnNewWindow("https://ads.example/timer", false));
    t.panel.OnUserClick();
    EXPECT_TRUE(t.panel.OnNewWindow("file:///C:/Windows/notepad.exe", true));   // refused; the click stays unused
    EXPECT_TRUE(t.panel.OnNewWindow("https://ads.example/offer", true));
    EXPECT_TRUE(t.panel.OnNewWindow("https://ads.example/again", true));
    EXPECT_EQ(t.opened, std::vector<std::string>{"https://ads.example/offer"});
    EXPECT_TRUE(t.browser.loaded.empty());
}

// The control's navigations, as the guard decides them: refused ones are cancelled, a clicked
// address of another site goes to the user's browser, a page that ends up elsewhere brings the local
// page, and downloads are cancelled.
TEST(BrowserAdPagePanel, NavigationsDownloadsAndPagesThatLeave)
{
    PanelUnderTest t;
    t.panel.ShowStartPage();
    EXPECT_FALSE(t.panel.OnBeforeNavigate("http://ads.example/gg/A.php", true));
    EXPECT_FALSE(t.panel.OnBeforeNavigate("file:///C:/Zubri/gg.htm", true));
    EXPECT_FALSE(t.panel.OnBeforeNavigate("http://cdn.example/frame.html", false));
    EXPECT_TRUE(t.panel.OnBeforeNavigate("search-ms:query=x", false));
    EXPECT_TRUE(t.panel.OnBeforeNavigate("http://shop.example/", true));
    t.panel.OnUserClick();
    EXPECT_TRUE(t.panel.OnBeforeNavigate("ms-settings:", true));   // a click does not let another scheme out
    EXPECT_TRUE(t.panel.OnBeforeNavigate("http://shop.example/", true));
    EXPECT_EQ(t.opened, std::vector<std::string>{"http://shop.example/"});

    t.panel.OnNavigateComplete("http://cdn.example/frame.html", false);
    t.panel.OnNavigateComplete("http://ads.example/gg/A.php", true);
    t.RunWindowTasks();
    EXPECT_EQ(t.browser.loaded.size(), 1u);
    t.panel.OnNavigateComplete("http://redirected.example/", true);
    EXPECT_EQ(t.browser.loaded.size(), 1u);   // not from inside the event ...
    t.RunWindowTasks();                       // ... but right after it
    EXPECT_EQ(t.browser.loaded.back(), "file:///C:/Zubri/gg.htm");

    EXPECT_TRUE(t.panel.OnFileDownload(false));
    EXPECT_FALSE(t.panel.OnFileDownload(true));   // a document the control shows itself
}

// Without a control (it could not be created) the rules go on and nothing breaks.
TEST(BrowserAdPagePanel, WithoutAControlThePanelStaysBlank)
{
    PanelUnderTest t;
    t.panel.SetBrowser(nullptr);
    t.panel.ShowStartPage();
    t.panel.OnArchiveHeader(8, 6);
    t.RunWindowTasks();
    EXPECT_TRUE(t.browser.loaded.empty());
    EXPECT_EQ(t.panel.Navigations().size(), 2u);
    EXPECT_EQ(t.panel.HeaderReads(), 1);
}

// A worker's report waits until the window's thread has applied it; closing releases it unapplied.
TEST(WindowQueue, AppliedTasksWaitForTheWindowThreadAndClosingReleasesThem)
{
    std::atomic<int> wakes{0};
    WindowQueue queue([&] { ++wakes; });
    std::atomic<int> applied{0};
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        queue.Apply([&] { applied = 1; });
        workerDone = true;
    });
    while (wakes < 1) std::this_thread::yield();
    EXPECT_FALSE(workerDone);   // waits for the window's thread
    queue.RunPending();
    worker.join();
    EXPECT_EQ(applied, 1);

    std::thread second([&] { queue.Apply([&] { applied = 2; }); });
    while (wakes < 2) std::this_thread::yield();
    queue.Close();   // released, not applied
    second.join();
    EXPECT_EQ(applied, 1);
    queue.Apply([&] { applied = 3; });   // on the window's thread after closing: nothing runs
    queue.Post([&] { applied = 4; });
    queue.RunPending();
    EXPECT_EQ(applied, 1);
}

} // namespace
} // namespace zubri
