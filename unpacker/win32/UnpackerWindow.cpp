#include "unpacker/win32/UnpackerWindow.h"

#include "platform/Platform.h"
#include "platform/win32window/Window.h"
#include "unpacker/win32/UnpackerResources.h"
#include "unpacker/win32/WebBrowserHost.h"
#include "zubri/ProductConfig.h"

#include <commctrl.h>
#include <commdlg.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zubri::win32 {
namespace {

using platform::Utf8;
using platform::Wide;
using win32window::SetControlText;

constexpr UINT kQueueMessage = WM_APP + 1;   // the window queue has work
constexpr UINT_PTR kAutoStartTimer = 1;
constexpr int kCommandIds[] = {IDC_EXTRACT_FILES, IDC_EXTRACT_FILES_TO_NEW_FOLDERS, IDC_EXTRACT_FOLDER,
                               IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS};
// The chooser's result buffer: 409600 bytes, in wide characters.
constexpr size_t kChooserChars = 409600 / sizeof(wchar_t);
// The detail line changes at most this often while a job runs.
constexpr uint64_t kDetailIntervalMs = 250;

std::optional<ExtractCommand> CommandOf(int id)
{
    switch (id) {
    case IDC_EXTRACT_FILES: return ExtractCommand::Files;
    case IDC_EXTRACT_FILES_TO_NEW_FOLDERS: return ExtractCommand::FilesToNewFolders;
    case IDC_EXTRACT_FOLDER: return ExtractCommand::Folder;
    case IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS: return ExtractCommand::FolderToNewFolders;
    default: return std::nullopt;
    }
}

// A Windows path as the platform layer writes paths: "/" between components.
std::string LayerPath(const std::wstring& path)
{
    std::string utf8 = Utf8(path);
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return utf8;
}

// "http://ads.example:8080/x" gives "ads.example".
std::string HostOf(const std::string& address)
{
    size_t start = address.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const size_t end = address.find_first_of(":/?#", start);
    return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::wstring ProgramPath()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The paths the end of a job may name: the job's archives, the folders of its files, and the archives
// and entries of its issues (entries with "/" between folders, like paths).
std::vector<std::string> PathsOf(const UnpackResult& result, const std::vector<std::string>& archives,
                                 const JobReport& report)
{
    std::vector<std::string> paths = archives;
    paths.insert(paths.end(), report.folders.begin(), report.folders.end());
    for (const UnpackIssue& issue : result.issues) {
        paths.push_back(issue.archive);
        paths.push_back(issue.entry);
    }
    return paths;
}

RECT ControlRect(HWND dialog, int id)
{
    RECT rect{};
    HWND control = GetDlgItem(dialog, id);
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

} // namespace

UnpackerWindowSettings UnpackerWindowSettings::Default()
{
    UnpackerWindowSettings settings;
    settings.serverBase = ZUBRI_SERVER_URL;
    settings.fallbackPage = platform::FolderOf(LayerPath(ProgramPath())) + "gg.htm";
    return settings;
}

UnpackerWindow::UnpackerWindow(HINSTANCE instance, std::vector<std::string> startArchives, bool newFolder,
                               UnpackerWindowSettings settings)
    : instance_(instance), settings_(std::move(settings))
{
    job_.observer = this;
    job_.decoders = settings_.decoders;
    job_.archives = std::move(startArchives);
    job_.mode = ModeFor(newFolder ? ExtractCommand::FilesToNewFolders : ExtractCommand::Files, job_.archives.size());
}

UnpackerWindow::~UnpackerWindow()
{
    ShutDown();
    if (linkFont_ != nullptr) DeleteObject(linkFont_);
}

void UnpackerWindow::Run()
{
    DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_UNPACKER), nullptr, &UnpackerWindow::DialogProcedure,
                    reinterpret_cast<LPARAM>(this));
    ShutDown();
}

INT_PTR CALLBACK UnpackerWindow::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        auto* self = reinterpret_cast<UnpackerWindow*>(lParam);
        self->window_ = window;
        self->OnInitDialog();
        return TRUE;   // the dialog manager puts the focus on the first tab stop, 1002
    }
    auto* self = reinterpret_cast<UnpackerWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    return self == nullptr ? FALSE : self->Handle(message, wParam, lParam);
}

INT_PTR UnpackerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kQueueMessage:
        if (queue_) queue_->RunPending();
        return TRUE;
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_CLOSE: Close(); return TRUE;   // the close box, as Esc
    case WM_TIMER:
        if (wParam == kAutoStartTimer) OnAutoStart();
        return TRUE;
    case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(wParam)); return TRUE;
    case WM_CTLCOLORSTATIC:
        // The home page's host name looks like a link.
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window_, IDC_HOME_LINK)) {
            auto* context = reinterpret_cast<HDC>(wParam);
            SetTextColor(context, RGB(0, 0, 238));
            SetBkMode(context, TRANSPARENT);
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == GetDlgItem(window_, IDC_HOME_LINK)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(LoadIconW(instance_, MAKEINTRESOURCEW(IDI_PRODUCT)));
    default: return FALSE;
    }
}

void UnpackerWindow::OnInitDialog()
{
    queue_ = std::make_unique<WindowQueue>([window = window_] { PostMessageW(window, kQueueMessage, 0, 0); });

    // The system menu's entry; it has no action (the default handling ignores command 16).
    const std::wstring about = win32window::LoadResourceString(instance_, IDS_ABOUT);
    if (HMENU menu = GetSystemMenu(window_, FALSE); menu != nullptr && !about.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUT, about.c_str());
    }
    const int small = GetSystemMetrics(SM_CXSMICON);
    const int big = GetSystemMetrics(SM_CXICON);
    SendMessageW(window_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_PRODUCT), IMAGE_ICON, big, big, 0)));
    SendMessageW(window_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_PRODUCT), IMAGE_ICON, small, small, 0)));

    SetControlText(window_, IDC_HOME_LINK, HostOf(settings_.serverBase));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0)), sizeof font, &font);
    font.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectW(&font);
    SendDlgItemMessageW(window_, IDC_HOME_LINK, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), FALSE);
    SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
    DragAcceptFiles(window_, TRUE);
    FitOnScreen();
    win32window::CentreWindow(window_);

    comReady_ = SUCCEEDED(OleInitialize(nullptr));
    panel_ = std::make_unique<BrowserAdPagePanel>(
        AdPageNavigator(settings_.serverBase, NativePath(settings_.fallbackPage)),
        [this](std::function<void()> task) { queue_->Post(std::move(task)); },
        [this](const std::string& address) { OpenAddress(address); });
    job_.adPagePanel = panel_.get();
    if (comReady_) CreateBrowser();
    panel_->ShowStartPage();

    job_.openFolderWhenDone = true;
    if (job_.mode != kModeNone) {
        // Until the auto-start the commands stay disabled, so none can replace the job it runs.
        job_.openFolderWhenDone = false;
        EnableCommands(false);
        SetTimer(window_, kAutoStartTimer, 1000, nullptr);
    }
}

namespace {

// The width a control's text needs in its font, with room for a button's frame.
int TextWidth(HWND control, int padding)
{
    const std::wstring text = Wide(win32window::WindowText(control));
    HDC context = GetDC(control);
    const HGDIOBJ old = SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(context, old);
    ReleaseDC(control, context);
    return size.cx + padding;
}

void Place(HWND dialog, int id, int left, int top, int width, int height)
{
    MoveWindow(GetDlgItem(dialog, id), left, top, width, height, FALSE);
}

} // namespace

// A window taller or wider than the screen's work area (a small screen, a large scale) is made to fit:
// the browser gives up what is missing, the controls below it keep their distance from the bottom
// edge; in a narrower window every text below the browser keeps the width it needs, the buttons stand
// side by side centred in the room left of the link, and the bar takes what is left of its row.
void UnpackerWindow::FitOnScreen()
{
    RECT frame{};
    GetWindowRect(window_, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const int width = std::min<int>(frame.right - frame.left, work.right - work.left);
    const int height = std::min<int>(frame.bottom - frame.top, work.bottom - work.top);
    const int dx = width - (frame.right - frame.left);
    const int dy = height - (frame.bottom - frame.top);
    if (dx == 0 && dy == 0) return;

    RECT client{};
    GetClientRect(window_, &client);
    const int newWidth = client.right + dx;
    for (HWND control = GetWindow(window_, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        RECT rect = ControlRect(window_, GetDlgCtrlID(control));
        if (GetDlgCtrlID(control) == IDC_BROWSER) {
            rect.right += dx;
            rect.bottom += dy;
        } else {
            OffsetRect(&rect, 0, dy);
            if (GetDlgCtrlID(control) == IDC_DETAIL) rect.right += dx;
        }
        MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    }
    if (dx == 0) {
        SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        return;
    }

    RECT units{0, 0, 7, 4};   // the template's margin and gap, and a button's frame
    MapDialogRect(window_, &units);
    const int margin = units.right;
    const int gap = units.bottom;
    const auto rectOf = [&](int id) { return ControlRect(window_, id); };

    const RECT link = rectOf(IDC_HOME_LINK);
    const int linkWidth = std::max<int>(link.right - link.left, TextWidth(GetDlgItem(window_, IDC_HOME_LINK), 0));
    const int linkLeft = newWidth - margin - linkWidth;
    Place(window_, IDC_HOME_LINK, linkLeft, link.top, linkWidth, link.bottom - link.top);

    const RECT label = rectOf(IDC_PROGRESS_LABEL);
    const int labelWidth = std::max<int>(label.right - label.left, TextWidth(GetDlgItem(window_, IDC_PROGRESS_LABEL), 0));
    Place(window_, IDC_PROGRESS_LABEL, label.left, label.top, labelWidth, label.bottom - label.top);
    const RECT percent = rectOf(IDC_PERCENT);
    const int percentLeft = newWidth - margin - (percent.right - percent.left);
    Place(window_, IDC_PERCENT, percentLeft, percent.top, percent.right - percent.left, percent.bottom - percent.top);
    const RECT bar = rectOf(IDC_PROGRESS);
    const int barLeft = label.left + labelWidth + gap;
    Place(window_, IDC_PROGRESS, barLeft, bar.top, std::max(percentLeft - gap - barLeft, gap), bar.bottom - bar.top);

    // The buttons in template order from left to right: 1002, 1001, 1003, 1004.
    const int row[] = {IDC_EXTRACT_FILES, IDC_EXTRACT_FILES_TO_NEW_FOLDERS, IDC_EXTRACT_FOLDER,
                       IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS};
    int widths[4] = {};
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        widths[i] = TextWidth(GetDlgItem(window_, row[i]), 4 * gap);
        total += widths[i];
    }
    const int room = linkLeft - gap - margin;
    const int buttonGap = std::max(gap, std::min(4 * gap, (room - total) / 3));
    int left = margin + std::max(0, (room - total - 3 * buttonGap) / 2);
    for (int i = 0; i < 4; ++i) {
        const RECT button = rectOf(row[i]);
        Place(window_, row[i], left, button.top, widths[i], button.bottom - button.top);
        left += widths[i] + buttonGap;
    }
    SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

// The control takes the place of 1000; without it (no browser engine) the place stays blank.
void UnpackerWindow::CreateBrowser()
{
    SetBrowserEmulation(FileNameOf(ProgramPath()));
    browser_ = CreateWebBrowser(window_, ControlRect(window_, IDC_BROWSER), *panel_);
    panel_->SetBrowser(browser_.get());
    if (browser_) ShowWindow(GetDlgItem(window_, IDC_BROWSER), SW_HIDE);
}

void UnpackerWindow::OnCommand(int id, int code)
{
    if (id == IDCANCEL) {   // Esc and the close box: the job is cancelled and the window closes
        Close();
        return;
    }
    if (id == IDOK) return;   // Enter belongs to the page in the browser, and on a button presses it
    if (id == IDC_HOME_LINK) {
        if (code == STN_CLICKED) OpenAddress(settings_.serverBase);
        return;
    }
    if (const auto command = CommandOf(id); command && CommandsEnabled()) RunCommand(*command);
}

void UnpackerWindow::OnAutoStart()
{
    KillTimer(window_, kAutoStartTimer);
    if (shutDown_) return;
    startedBy_ = IDC_EXTRACT_FILES;
    StartJob();
    job_.openFolderWhenDone = true;   // only the command line's job keeps its folder closed
    if (!state_.Running()) EnableCommands(true);
}

void UnpackerWindow::RunCommand(ExtractCommand command)
{
    if (RuleOf(command).fromFolder) {
        const std::string folder = ChooseFolder();
        job_.archives = folder.empty() ? std::vector<std::string>() : ArchivesInFolder(folder);
    } else {
        job_.archives = ChooseArchives();
    }
    if (job_.archives.empty()) {
        ShowMessage(kChooseFilesText);
        return;
    }
    job_.mode = ModeFor(command, job_.archives.size());
    startedBy_ = static_cast<int>(command == ExtractCommand::Files ? IDC_EXTRACT_FILES
                                  : command == ExtractCommand::FilesToNewFolders ? IDC_EXTRACT_FILES_TO_NEW_FOLDERS
                                  : command == ExtractCommand::Folder ? IDC_EXTRACT_FOLDER
                                                                       : IDC_EXTRACT_FOLDER_TO_NEW_FOLDERS);
    StartJob();
}

void UnpackerWindow::StartJob()
{
    runner_.Start(job_, [this] { queue_->RunPending(); });
}

// The file-open chooser, several archives at once: the folder and the names, or one full path.
std::vector<std::string> UnpackerWindow::ChooseArchives()
{
    if (settings_.chooserAnswer) return *settings_.chooserAnswer;
    std::wstring buffer(kChooserChars, L'\0');
    std::wstring filter = Wide(kArchiveFilterLabel);
    filter += L'\0';
    filter += L"*.zub";
    filter += L'\0';
    const std::wstring title = Wide(kChooseArchivesTitle);
    OPENFILENAMEW chooser{};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = window_;
    chooser.lpstrFilter = filter.c_str();
    chooser.lpstrFile = buffer.data();
    chooser.nMaxFile = static_cast<DWORD>(buffer.size());
    chooser.lpstrTitle = title.c_str();
    chooser.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&chooser)) return {};

    std::vector<std::wstring> segments;
    for (const wchar_t* at = buffer.c_str(); *at != L'\0'; at += wcslen(at) + 1) segments.emplace_back(at);
    if (segments.size() == 1) return {LayerPath(segments[0])};
    std::wstring folder = segments[0];
    if (!folder.ends_with(L'\\')) folder += L'\\';
    std::vector<std::string> archives;
    for (size_t i = 1; i < segments.size(); ++i) archives.push_back(LayerPath(folder + segments[i]));
    return archives;
}

std::string UnpackerWindow::ChooseFolder()
{
    if (settings_.chooserAnswer) return settings_.chooserAnswer->empty() ? std::string() : settings_.chooserAnswer->front();
    const std::wstring title = Wide(kChooseFolderTitle);
    BROWSEINFOW browse{};
    browse.hwndOwner = window_;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (chosen == nullptr) return {};
    wchar_t path[MAX_PATH * 4] = {};
    const bool found = SHGetPathFromIDListEx(chosen, path, static_cast<DWORD>(std::size(path)), GPFIDL_DEFAULT);
    CoTaskMemFree(chosen);
    return found ? LayerPath(path) : std::string();
}

// Archives dropped onto the window: extracted as a double-click extracts each, into the folder that
// holds it, all in one job. While a job runs, and before the auto-start, a drop is ignored.
void UnpackerWindow::OnDropFiles(HDROP drop)
{
    std::vector<std::string> archives;
    std::vector<std::string> refused;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        const DWORD attributes = GetFileAttributesW(path.c_str());
        const bool isFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        const std::string item = LayerPath(path);
        if (isFile && IsDroppableArchiveName(platform::NameOf(item)))
            archives.push_back(item);
        else
            refused.push_back(NativePath(item));
    }
    DragFinish(drop);
    if (!CommandsEnabled()) return;
    if (!refused.empty() || archives.empty()) {
        ShowMessage(DropRefusedMessage(refused));
        return;
    }
    job_.archives = archives;
    job_.mode = ModeFor(ExtractCommand::Files, archives.size());
    startedBy_ = IDC_EXTRACT_FILES;
    StartJob();
}

bool UnpackerWindow::CommandsEnabled() const
{
    return IsWindowEnabled(GetDlgItem(window_, IDC_EXTRACT_FILES)) != FALSE;
}

void UnpackerWindow::EnableCommands(bool enable)
{
    for (int id : kCommandIds) EnableWindow(GetDlgItem(window_, id), enable ? TRUE : FALSE);
}

void UnpackerWindow::ShowPercent(int32_t percent)
{
    SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
}

void UnpackerWindow::ShowMessage(const std::string& text, UINT icon)
{
    if (settings_.answerMessage) {
        settings_.answerMessage(text);
        return;
    }
    win32window::ShowMessageBox(window_, text, kMessageCaption, MB_OK | icon);
}

// The end-of-job message; with the folders where the files are, a second button shows them.
void UnpackerWindow::ShowJobReport(const JobReport& report)
{
    const UINT icon = report.warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    if (settings_.answerMessage || report.folders.empty()) {
        ShowMessage(report.message, icon);
        return;
    }
    if (win32window::AskChoice(window_, report.message, kMessageCaption, kOpenFolderText, "确定", icon))
        for (const std::string& folder : report.folders) OpenFolder(folder);
}

void UnpackerWindow::OpenFolder(const std::string& folder)
{
    if (settings_.openInShell) {
        settings_.openInShell(folder);
        return;
    }
    ShellExecuteW(window_, L"open", Wide(NativePath(folder)).c_str(), nullptr, nullptr, SW_SHOW);
}

void UnpackerWindow::OpenAddress(const std::string& address)
{
    if (settings_.openInShell) {
        settings_.openInShell(address);
        return;
    }
    ShellExecuteW(window_, L"open", Wide(address).c_str(), nullptr, nullptr, SW_SHOW);
}

// ---- The engine's reports ---------------------------------------------------------------------------

void UnpackerWindow::OnStartRefused(const std::string& message)
{
    queue_->Apply([this, message] { ShowMessage(message); });
}

void UnpackerWindow::OnJobStarted()
{
    queue_->Apply([this] {
        state_.Started(job_, UnpackJobState::Clock::now());
        EnableCommands(false);
        SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
        ShowPercent(0);
        SetControlText(window_, IDC_PERCENT, PercentText(0));
        SetControlText(window_, IDC_DETAIL, "");
        lastDetail_ = 0;
    });
}

void UnpackerWindow::OnProgress(int32_t percent)
{
    queue_->Apply([this, percent] {
        state_.Progress(percent);
        ShowPercent(percent);
        SetControlText(window_, IDC_PERCENT, PercentText(percent));
        if (settings_.closeAtPercent && percent >= *settings_.closeAtPercent) Close();
    });
}

// The bar waits for the end of the job: whether the bytes were extracted only the result says.
void UnpackerWindow::OnJobComplete(int32_t /*percent*/, bool openFolder, const std::string& folder)
{
    queue_->Apply([this, openFolder, folder] { state_.Completed(openFolder, folder); });
}

void UnpackerWindow::OnJobEnded(const UnpackResult& result)
{
    queue_->Apply([this, result] { ApplyJobEnded(result); });
}

// The detail line does not hold the worker up: it is posted, and shown at most every few hundred
// milliseconds.
void UnpackerWindow::OnEntryStarted(const std::string& name)
{
    queue_->Post([this, name] { state_.EntryStarted(name); });
}

void UnpackerWindow::OnBytesDone(uint64_t done, uint64_t total)
{
    queue_->Post([this, done, total] {
        if (!state_.Running()) return;
        state_.BytesDone(done, total, UnpackJobState::Clock::now());
        const uint64_t now = GetTickCount64();
        if (now - lastDetail_ < kDetailIntervalMs) return;
        lastDetail_ = now;
        SetControlText(window_, IDC_DETAIL, state_.DetailText());
    });
}

void UnpackerWindow::ApplyJobEnded(const UnpackResult& result)
{
    UnpackJobState::End end = state_.Ended(result, true);   // Explorer shows every folder
    end.report.message =
        win32window::WithNativeSeparators(end.report.message, PathsOf(result, job_.archives, end.report));
    ShowPercent(end.barPercent);
    SetControlText(window_, IDC_PERCENT, end.report.statusText);
    SetControlText(window_, IDC_DETAIL, "");
    EnableCommands(true);
    if (startedBy_ != 0) SetFocus(GetDlgItem(window_, startedBy_));
    if (!end.folderToOpen.empty()) OpenFolder(end.folderToOpen);
    if (!end.report.message.empty()) ShowJobReport(end.report);
}

void UnpackerWindow::Close()
{
    ShutDown();
    EndDialog(window_, 0);
}

// Stops the auto-start, cancels the running job and releases a worker waiting for a report, which
// then finds the job cancelled and starts nothing more; its worker removes the file it was writing.
// Only then may the job record and the panel go.
void UnpackerWindow::ShutDown()
{
    if (shutDown_) return;
    shutDown_ = true;
    if (window_ != nullptr) KillTimer(window_, kAutoStartTimer);
    runner_.RequestCancel();
    if (queue_) queue_->Close();
    runner_.Wait();
    browser_.reset();
    if (panel_) panel_->SetBrowser(nullptr);
    if (comReady_) OleUninitialize();
    comReady_ = false;
}

} // namespace zubri::win32
