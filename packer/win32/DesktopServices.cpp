/*
 * Puts the shell's dialogs, message boxes and Explorer behind the interfaces the packer window
 * calls. Callers hold UTF-8 paths with forward slashes, Windows gets UTF-16 with backslashes, and
 * FromWindowsPath and ToWindowsPath convert between them. Each chooser creates its dialog through
 * MakeDialog, shows it modally and reads the choice through PathOfItem; cancelling and failing
 * both come back as nullopt. The calling thread must have COM initialised, or no dialog can be
 * created.
 */
#include "packer/win32/DesktopServices.h"
#include "platform/win32window/ComRef.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace zubri::win32packer {
namespace {

using win32window::ComRef;

// An empty result means the item has no file system path, which callers treat as nothing chosen.
// The shell allocates the string, so it is copied first and then freed with CoTaskMemFree.
std::string PathOfItem(IShellItem* item)
{
    wchar_t* path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return {};
    std::string utf8 = FromWindowsPath(path);
    ::CoTaskMemFree(path);
    return utf8;
}

// The common item dialog of this kind with the title and options; nullptr when COM has none.
template <typename Dialog>
bool MakeDialog(REFCLSID kind, ComRef<Dialog>& dialog, const std::string& title, FILEOPENDIALOGOPTIONS options)
{
    if (FAILED(::CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return false;
    FILEOPENDIALOGOPTIONS current = 0;
    dialog->GetOptions(&current);
    // The options are added to those the dialog starts with, since SetOptions replaces the whole
    // set. An option that is on by default therefore has to be cleared afterwards, as
    // ChooseSavePath does.
    dialog->SetOptions(current | options);
    dialog->SetTitle(win32window::Wide(title).c_str());
    return true;
}

} // namespace

std::string FromWindowsPath(const std::wstring& path)
{
    std::string utf8 = win32window::Utf8(path);
    // Going byte by byte cannot damage other characters: in UTF-8 every byte of a multi-byte
    // character is 0x80 or above. "C:\a\b.txt" becomes "C:/a/b.txt".
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return utf8;
}

std::wstring ToWindowsPath(const std::string& path)
{
    std::wstring wide = win32window::Wide(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

std::optional<std::vector<std::string>> DesktopChoosers::ChooseFiles(HWND owner, const std::string& title,
                                                                     const std::string& filterLabel)
{
    ComRef<IFileOpenDialog> dialog;
    if (!MakeDialog(CLSID_FileOpenDialog, dialog, title,
                    FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM))
        return std::nullopt;
    // The filter holds bare pointers, so the converted label needs a variable that outlives the
    // SetFileTypes call.
    const std::wstring label = win32window::Wide(filterLabel);
    const COMDLG_FILTERSPEC filter{label.c_str(), L"*.*"};
    dialog->SetFileTypes(1, &filter);
    // Cancelling returns an error code rather than S_OK, so this one test covers both the user's
    // cancel and a real failure.
    if (dialog->Show(owner) != S_OK) return std::nullopt;
    ComRef<IShellItemArray> items;
    if (FAILED(dialog->GetResults(&items))) return std::nullopt;
    DWORD count = 0;
    items->GetCount(&count);
    std::vector<std::string> paths;
    for (DWORD i = 0; i < count; ++i) {
        ComRef<IShellItem> item;
        // An item that cannot be read or has no path is skipped, and the other chosen files are
        // still returned.
        if (SUCCEEDED(items->GetItemAt(i, &item))) {
            std::string path = PathOfItem(item.p);
            if (!path.empty()) paths.push_back(std::move(path));
        }
    }
    // A returned list thus holds at least one path.
    if (paths.empty()) return std::nullopt;
    return paths;
}

std::optional<std::string> DesktopChoosers::ChooseSavePath(HWND owner, const std::string& title,
                                                           const std::string& filterLabel, const std::string& pattern,
                                                           const std::string& suffix, const std::string& proposedPath)
{
    ComRef<IFileSaveDialog> dialog;
    if (!MakeDialog(CLSID_FileSaveDialog, dialog, title, FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM)) return std::nullopt;
    // The engine asks before it replaces an archive; the chooser does not.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // A save dialog has the overwrite prompt on by default; left on, the user would be asked twice
    // about the same archive.
    dialog->SetOptions(options & ~FOS_OVERWRITEPROMPT);
    const std::wstring label = win32window::Wide(filterLabel);
    const std::wstring widePattern = win32window::Wide(pattern);
    const COMDLG_FILTERSPEC filter{label.c_str(), widePattern.c_str()};
    dialog->SetFileTypes(1, &filter);
    dialog->SetDefaultExtension(win32window::Wide(suffix).c_str());
    const std::wstring proposed = ToWindowsPath(proposedPath);
    // "D:/out/photos.bin" is split into the folder "D:\out\" and the name "photos.bin". The folder
    // keeps its backslash because "D:" alone would not mean the drive's root. Without any
    // backslash the whole text is the name and no folder is set.
    const size_t slash = proposed.find_last_of(L'\\');
    ComRef<IShellItem> folder;
    if (slash != std::wstring::npos &&
        SUCCEEDED(::SHCreateItemFromParsingName(proposed.substr(0, slash + 1).c_str(), nullptr, IID_PPV_ARGS(&folder))))
        dialog->SetFolder(folder.p);
    // Set even when the folder could not be opened, for example because it no longer exists; the
    // dialog then picks its own starting folder but still proposes the name.
    dialog->SetFileName(proposed.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str());
    if (dialog->Show(owner) != S_OK) return std::nullopt;
    ComRef<IShellItem> result;
    if (FAILED(dialog->GetResult(&result))) return std::nullopt;
    std::string path = PathOfItem(result.p);
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<ChosenFolder> DesktopChoosers::ChooseFolder(HWND owner, const std::string& title)
{
    ComRef<IFileOpenDialog> dialog;
    if (!MakeDialog(CLSID_FileOpenDialog, dialog, title, FOS_PICKFOLDERS | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM))
        return std::nullopt;
    if (dialog->Show(owner) != S_OK) return std::nullopt;
    ComRef<IShellItem> result;
    if (FAILED(dialog->GetResult(&result))) return std::nullopt;
    std::string path = PathOfItem(result.p);
    if (path.empty()) return std::nullopt;
    while (path.size() > 3 && path.back() == '/') path.pop_back();
    // The folder's own name; a drive's root has none and takes its letter.
    const size_t slash = path.find_last_of('/');
    // The loop above stops at three characters, so "C:/" keeps its slash, the part after it is
    // empty and the name becomes "C". "D:/work/photos/" loses its last slash and gives "photos".
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) name = path.substr(0, 1);
    return ChosenFolder{path, name};
}

void DesktopMessages::ShowMessage(HWND owner, const std::string& text, const std::string& caption, MessageKind kind)
{
    win32window::ShowMessageBox(owner, text, caption,
                                MB_OK | MB_SYSTEMMODAL | (kind == MessageKind::Warning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

bool DesktopMessages::AskYesNo(HWND owner, const std::string& text, const std::string& caption)
{
    // Any result other than Yes counts as no, so a box that could not be shown never agrees to
    // anything.
    return win32window::ShowMessageBox(owner, text, caption, MB_YESNO | MB_SYSTEMMODAL | MB_ICONQUESTION) == IDYES;
}

bool DesktopMessages::AskChoice(HWND owner, const std::string& text, const std::string& caption,
                                const std::string& first, const std::string& second)
{
    return win32window::AskChoice(owner, text, caption, first, second, MB_ICONQUESTION | MB_SYSTEMMODAL);
}

void DesktopShell::ShowInFileManager(const std::string& filePath)
{
    // Explorer's own call, so no path needs quoting on a command line.
    PIDLIST_ABSOLUTE item = ::ILCreateFromPathW(ToWindowsPath(filePath).c_str());
    // No item list can be made for a path that does not exist, such as an archive moved away in
    // the meantime; nothing opens then. Otherwise the list belongs to this function until ILFree.
    // Passing no child items makes the shell open the parent folder and select the item itself.
    if (item == nullptr) return;
    ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ::ILFree(item);
}

void DesktopShell::OpenFolder(const std::string& folderPath)
{
    ::ShellExecuteW(nullptr, L"open", ToWindowsPath(folderPath).c_str(), nullptr, nullptr, SW_SHOW);
}

// Unlike OpenFolder, this converts only the encoding: ToWindowsPath would turn the slashes of the
// address into backslashes.
void DesktopShell::OpenUrl(const std::string& url)
{
    ::ShellExecuteW(nullptr, L"open", win32window::Wide(url).c_str(), nullptr, nullptr, SW_SHOW);
}

} // namespace zubri::win32packer
