#include "packer/win32/PackerWindow.h"

#include "packer/PackResultText.h"
#include "packer/PackerWindowTexts.h"
#include "packer/win32/PackerResources.h"
#include "platform/win32window/Window.h"
#include "zubri/ProductConfig.h"

#include <commctrl.h>
#include <shellapi.h>

#include <chrono>

namespace zubri::win32packer {
namespace {

using namespace packer_texts;
using win32window::Wide;

// Work handed to the window's thread: posted reports, and the end of a job (message 1125).
constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT kJobFinished = WM_USER + 101;
constexpr UINT kRunSent = WM_APP + 2;
constexpr UINT_PTR kDetailTimer = 1;
// The colour of links in Windows' own dialogs.
constexpr COLORREF kLinkColour = RGB(0, 102, 204);

bool Exists(const std::string& path)
{
    return ::GetFileAttributesW(ToWindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The paths a job's texts may name: the archives and the items, and the archive paths some issues
// carry as their detail (the others carry a system text, which is no path).
std::vector<std::string> PathsOf(const PackResult& result)
{
    std::vector<std::string> paths = result.archivesWritten;
    for (const auto* issues : {&result.leftOut, &result.failures, &result.notes, &result.kept, &result.warnings}) {
        for (const PackIssue& issue : *issues) {
            paths.push_back(issue.path);
            if (issue.kind == PackIssueKind::ArchiveKept || issue.kind == PackIssueKind::ArchiveWouldReplaceItem)
                paths.push_back(issue.detail);
        }
    }
    return paths;
}

} // namespace

PackerWindow::PackerWindow(const Services& services) : services_(services)
{
    job_.userId = kPackerUserId;
    job_.adPageId = kPackerAdPageId;
    job_.observer = this;
}

PackerWindow::~PackerWindow()
{
    WaitForWorker();
    if (window_ != nullptr && !modal_) ::DestroyWindow(window_);
    if (linkFont_ != nullptr) ::DeleteObject(linkFont_);
    if (bigIcon_ != nullptr) ::DestroyIcon(bigIcon_);
    if (smallIcon_ != nullptr) ::DestroyIcon(smallIcon_);
}

void PackerWindow::RunModal(HINSTANCE module, const std::vector<std::string>& items)
{
    modal_ = true;
    startItems_ = items;
    ::DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_PACKER), nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
    window_ = nullptr;
}

HWND PackerWindow::Show(HINSTANCE module)
{
    modal_ = false;
    ::CreateDialogParamW(module, MAKEINTRESOURCEW(IDD_PACKER), nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
    return window_;
}

INT_PTR CALLBACK PackerWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<PackerWindow*>(lParam)->window_ = window;
    }
    auto* self = reinterpret_cast<PackerWindow*>(::GetWindowLongPtrW(window, DWLP_USER));
    return self != nullptr ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR PackerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        return TRUE;   // the focus goes to the first tab stop, "压缩文件"
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return TRUE;
    case kRunPosted:
    case kJobFinished: {
        std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lParam));
        (*work)();
        ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    case kRunSent:
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return TRUE;
    case WM_TIMER:
        if (wParam == kDetailTimer) {
            ::KillTimer(window_, kDetailTimer);
            ShowDetail(true);
        }
        return TRUE;
    case WM_CTLCOLORSTATIC:
        // The home-page note is a link: the link colour, underlined.
        if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(window_, IDC_HOME_PAGE)) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(dc, kLinkColour);
            ::SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == ::GetDlgItem(window_, IDC_HOME_PAGE)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        CloseWindow(IDCANCEL);
        return TRUE;
    case WM_DESTROY:
        ::DragAcceptFiles(window_, FALSE);
        return FALSE;
    case WM_NCDESTROY:
        closed_ = true;
        window_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void PackerWindow::OnInitDialog()
{
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    // The system menu's "关于 Packer(&A)..." has no action: system commands get the default handling.
    const std::wstring about = win32window::LoadResourceString(module, IDS_ABOUT_PACKER);
    if (HMENU menu = ::GetSystemMenu(window_, FALSE); menu != nullptr && !about.empty()) {
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_STRING, IDM_ABOUT, about.c_str());
    }
    const UINT dpi = win32window::DpiOf(window_);
    bigIcon_ = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_PRODUCT), IMAGE_ICON,
                                               ::GetSystemMetricsForDpi(SM_CXICON, dpi),
                                               ::GetSystemMetricsForDpi(SM_CYICON, dpi), 0));
    smallIcon_ = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_PRODUCT), IMAGE_ICON,
                                                 ::GetSystemMetricsForDpi(SM_CXSMICON, dpi),
                                                 ::GetSystemMetricsForDpi(SM_CYSMICON, dpi), 0));
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

    win32window::SetControlText(window_, IDC_USER_ID, std::to_string(job_.userId));
    win32window::SetControlText(window_, IDC_AD_PAGE_ID, std::to_string(job_.adPageId));
    win32window::SetControlText(window_, IDC_HOME_PAGE, std::string(kHomePageNote) + " " + HostOf(ZUBRI_SERVER_URL));
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(window_, WM_GETFONT, 0, 0)), sizeof font, &font);
    font.lfUnderline = TRUE;
    linkFont_ = ::CreateFontIndirectW(&font);
    ::SendDlgItemMessageW(window_, IDC_HOME_PAGE, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), FALSE);
    ::SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
    ::DragAcceptFiles(window_, TRUE);
    win32window::FitInWorkArea(window_);
    win32window::CentreWindow(window_);
    if (!startItems_.empty()) Post([this, items = startItems_] { PackItems(items); }, kRunPosted);
}

void PackerWindow::OnCommand(int id, int notification)
{
    switch (id) {
    case IDC_PACK_FILES: OnPackFiles(); break;
    case IDC_PACK_FOLDER: OnPackFolder(); break;
    case IDC_PACK_EACH: OnPackEachItem(); break;
    case IDC_HOME_PAGE:
        if (notification == STN_CLICKED) services_.shell->OpenUrl(ZUBRI_SERVER_URL);
        break;
    // "取  消": during a job it stops the job and the window stays; otherwise it closes the window. While
    // a job runs the focus rests on it, and Enter must not stop the job: only a click or the space bar
    // does.
    case IDC_CANCEL_BUTTON:
        if (jobActive_) {
            if ((::GetKeyState(VK_RETURN) & 0x8000) == 0) CancelJob();
        } else {
            CloseWindow(IDOK);
        }
        break;
    // Enter: while a job runs it does nothing (it would stop the job); Esc and the close box still do.
    case IDOK:
        if (!jobActive_) CloseWindow(IDOK);
        break;
    case IDCANCEL: CloseWindow(IDCANCEL); break;
    default: break;
    }
}

// "压缩文件": the chosen files of one folder into one archive.
void PackerWindow::OnPackFiles()
{
    const auto chosen = services_.choosers->ChooseFiles(window_, kChooseFilesTitle, kAllFilesLabel);
    if (!chosen || chosen->empty()) return;
    FillJobWithItems(job_, *chosen);
    if (!RunSaveChooser()) return;
    job_.mode = kModeSingleArchive;
    StartJob(IDC_PACK_FILES);
}

// "压缩文件夹": one chosen folder and everything below it into one archive beside it.
void PackerWindow::OnPackFolder()
{
    const auto chosen = services_.choosers->ChooseFolder(window_, kChooseFolderTitle);
    if (!chosen) return;
    FillJobWithFolder(job_, chosen->path, chosen->displayName);
    if (!RunSaveChooser()) return;
    job_.mode = kModeSingleArchive;
    StartJob(IDC_PACK_FOLDER);
}

// Items dropped or named on the command line: into one archive as "压缩文件" packs chosen files.
void PackerWindow::PackItems(const std::vector<std::string>& paths)
{
    if (jobActive_ || closing_ || paths.empty()) return;
    FillJobWithItems(job_, paths);
    if (!RunSaveChooser()) return;
    job_.mode = kModeSingleArchive;
    StartJob(IDC_PACK_FILES);
}

bool PackerWindow::RunSaveChooser()
{
    const auto confirmed = services_.choosers->ChooseSavePath(window_, kSaveTitle, kArchiveFilter, kArchivePattern,
                                                              kArchiveSuffix, job_.outputPath);
    if (!confirmed) return false;
    job_.outputPath = *confirmed;
    return true;
}

// "批量压缩每个文件或文件夹为单独的文件": every item of a chosen folder into an archive of its own.
void PackerWindow::OnPackEachItem()
{
    const auto chosen = services_.choosers->ChooseFolder(window_, kChooseFolderTitle);
    if (!chosen) return;
    FillJobWithEachItemOf(job_, chosen->path);
    job_.mode = kModeEachItem;
    StartJob(IDC_PACK_EACH);
}

void PackerWindow::OnDropFiles(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(FromWindowsPath(path));
    }
    ::DragFinish(drop);
    // While a job runs, and for anything that is not an existing file or folder, a drop does nothing.
    if (jobActive_ || closing_ || paths.empty()) return;
    for (const std::string& path : paths)
        if (!Exists(path)) return;
    // The save chooser opens after the drop has ended, so the program the files came from is not held.
    Post([this, paths] { PackItems(paths); }, kRunPosted);
}

void PackerWindow::StartJob(int starterId)
{
    jobActive_ = true;
    jobStarter_ = starterId;
    SetStartButtonsEnabled(false);
    // The focus rests on "取  消", the one button a running job leaves, so Esc still reaches the window.
    ::SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(window_, IDC_CANCEL_BUTTON)), TRUE);
    // The bar and the percentage start from nothing: the last job's end would read as this one's.
    ::SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
    ::SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    win32window::SetControlText(window_, IDC_PERCENT, "0%");
    PrepareJobStart(job_);
    status_.Start(job_.baseFolder, std::chrono::steady_clock::now());
    runningOutputPath_ = job_.outputPath;
    ShowDetail(true);
    runner_.Start(job_);
}

void PackerWindow::CancelJob()
{
    if (!IsJobRunning()) return;
    runner_.RequestCancel();
    SetDetail(kCancellingText);
}

// "取  消" stays enabled: during a job it stops the job.
void PackerWindow::SetStartButtonsEnabled(bool enabled)
{
    for (const int id : {IDC_PACK_FILES, IDC_PACK_FOLDER, IDC_PACK_EACH})
        ::EnableWindow(::GetDlgItem(window_, id), enabled ? TRUE : FALSE);
}

void PackerWindow::ShowProgress(int percent, const std::string& text)
{
    percent = status_.ShownPercent(percent);
    ::SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    win32window::SetControlText(window_, IDC_PERCENT, text);
}

void PackerWindow::Post(std::function<void()> work, UINT message)
{
    auto* posted = new std::function<void()>(std::move(work));
    if (window_ == nullptr || !::PostMessageW(window_, message, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void PackerWindow::Send(const std::function<void()>& work)
{
    // The window's thread runs it while this thread waits, also inside a message box or the wait for
    // the worker on closing (both handle sent messages).
    ::SendMessageW(window_, kRunSent, 0, reinterpret_cast<LPARAM>(&work));
}

void PackerWindow::OnProgress(int32_t percent)
{
    Post([this, percent] { ShowProgress(percent, std::to_string(percent) + "%"); }, kRunPosted);
}

void PackerWindow::OnJobComplete(int32_t percent)
{
    Post([this, percent] { ShowProgress(percent, kPackCompleteText); }, kRunPosted);
}

bool PackerWindow::ConfirmOverwrite(const std::string& /*text*/, const std::string& caption)
{
    // The question names the archive; the engine's text does not.
    bool replace = false;
    Send([&] {
        SetDetail(kAwaitingOverwriteText);
        replace = services_.messages->AskYesNo(
            window_, win32window::WithNativeSeparators(OverwriteQuestion(runningOutputPath_), {runningOutputPath_}),
            caption);
        if (replace) ShowDetail(true);
    });
    return replace;
}

bool PackerWindow::ConfirmReplaceArchives(const std::vector<std::string>& existing)
{
    bool replace = false;
    Send([&] {
        SetDetail(kAwaitingOverwriteText);
        const std::string question = win32window::WithNativeSeparators(BatchOverwriteQuestion(existing), existing);
        replace = services_.messages->AskChoice(window_, question, kOverwriteCaption, kReplaceAllButton,
                                                kSkipThemButton);
        ShowDetail(true);
    });
    return replace;
}

void PackerWindow::OnEntryStarted(const std::string& path)
{
    // The first file is named at once; later ones wait for the line's next turn.
    Post([this, path] { ShowDetail(status_.EntryStarted(path)); }, kRunPosted);
}

void PackerWindow::OnBytesDone(uint64_t done, uint64_t total)
{
    Post(
        [this, done, total, at = std::chrono::steady_clock::now()] {
            status_.BytesDone(done, total, at);
            ShowDetail(false);
        },
        kRunPosted);
}

// "正在压缩 photos\a.jpg   速度 3.2 MB/s   剩余 0:42": the speed and the time left once they can be told.
void PackerWindow::ShowDetail(bool force)
{
    if (!jobActive_ || runner_.CancelRequested()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && !status_.Due(now)) {
        ::SetTimer(window_, kDetailTimer, static_cast<UINT>(PackingStatus::kInterval.count()), nullptr);
        return;
    }
    ::KillTimer(window_, kDetailTimer);
    status_.Shown(now);
    const HWND line = ::GetDlgItem(window_, IDC_DETAIL);
    RECT room{};
    ::GetClientRect(line, &room);
    const int left = room.right - win32window::TextWidth(line, Wide(status_.Lead() + status_.Numbers()));
    const std::wstring entry = win32window::ElideMiddle(line, ToWindowsPath(status_.Entry()), left > 0 ? left : 0);
    SetDetail(status_.Line(win32window::Utf8(entry)));
}

// A text too long for the line (a deep archive path) is cut in the middle.
void PackerWindow::SetDetail(const std::string& text)
{
    const HWND line = ::GetDlgItem(window_, IDC_DETAIL);
    RECT room{};
    ::GetClientRect(line, &room);
    ::SetWindowTextW(line, win32window::ElideMiddle(line, Wide(text), room.right).c_str());
}

void PackerWindow::OnJobFinished(const PackResult& result)
{
    // Everything the window needs is copied here, on the worker, so the window never reads the record
    // while the worker may still be using it.
    Post([this, result, mode = job_.mode, outputPath = job_.outputPath,
          baseFolder = job_.baseFolder] { HandleJobFinished(result, mode, outputPath, baseFolder); },
         kJobFinished);
}

void PackerWindow::HandleJobFinished(const PackResult& result, int32_t mode, const std::string& outputPath,
                                     const std::string& baseFolder)
{
    jobActive_ = false;
    lastResult_ = result;
    ::KillTimer(window_, kDetailTimer);
    // The status line says what the end message says.
    const JobEndStatus status = EndStatusOf(result);
    // A job that wrote no archive does not leave a full bar beside its word.
    if (result.archivesWritten.empty()) ::SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    win32window::SetControlText(window_, IDC_PERCENT, status.word);
    const std::vector<std::string> paths = PathsOf(result);
    SetDetail(win32window::WithNativeSeparators(status.sentence, paths));
    // A window closing on the user's request shows nothing more and opens no file manager.
    if (!closing_) {
        const JobEndMessage message = EndMessageOf(result);
        if (message.show)
            services_.messages->ShowMessage(window_, win32window::WithNativeSeparators(message.text, paths),
                                            message.caption,
                                            message.warning ? MessageKind::Warning : MessageKind::Information);
        switch (FileManagerAfter(result, mode)) {
        case FileManagerAfterJob::OpenBaseFolder: services_.shell->OpenFolder(baseFolder); break;
        case FileManagerAfterJob::ShowArchive: services_.shell->ShowInFileManager(outputPath); break;
        case FileManagerAfterJob::Nothing: break;
        }
        SetStartButtonsEnabled(true);
        if (jobStarter_ != 0) ::SetFocus(::GetDlgItem(window_, jobStarter_));
    }
    ++jobsHandled_;
}

void PackerWindow::CloseWindow(INT_PTR code)
{
    if (closing_ || window_ == nullptr) return;   // a second Esc or click while waiting for the job
    closing_ = true;
    CancelJob();
    WaitForWorker();
    closing_ = false;
    if (modal_)
        ::EndDialog(window_, code);
    else
        ::DestroyWindow(window_);
}

// Waits for the running job while the window goes on handling its messages, so that its reports, the
// overwrite question and the end of the job are still delivered.
void PackerWindow::WaitForWorker()
{
    const auto deliverReports = [] {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    };
    if (!runner_.Running()) {
        runner_.Wait();
        return;
    }
    runner_.Wait(deliverReports);
    deliverReports();   // the end of the job, posted just before the worker ended
}

} // namespace zubri::win32packer
