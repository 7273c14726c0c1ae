// Creating below an open folder on Windows: NtCreateFile relative to the folder's handle, never
// following a reparse point (symbolic link, junction, mount point); new files hidden and delete-pending
// until NtSetInformationFile names them relative to the same handle, and visible from then on.
#include "platform/SafeFolder.h"

#include "platform/win32/Native.h"

#include <winternl.h>

#include <atomic>
#include <vector>

namespace zubri::platform {
namespace {

std::atomic<void (*)()> g_afterTemporaryNamed{nullptr};

constexpr LONG kStatusObjectNameNotFound = static_cast<LONG>(0xC0000034);
constexpr LONG kStatusObjectPathNotFound = static_cast<LONG>(0xC000003A);
constexpr LONG kStatusObjectNameCollision = static_cast<LONG>(0xC0000035);
constexpr LONG kStatusNotADirectory = static_cast<LONG>(0xC0000103);
constexpr LONG kStatusFileIsADirectory = static_cast<LONG>(0xC00000BA);
constexpr ULONG kFileCreate = 0x00000002;

// FILE_RENAME_INFORMATION with room for the name (MinGW's headers lack it).
struct RenameInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

HANDLE Native(const FolderHandle& folder)
{
    return NativeAccess::Handle(folder);
}

// A name that stands for exactly one entry of a folder; a colon would name a stream of a file (NTFS).
bool IsSingleName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

struct Opened {
    HANDLE handle = INVALID_HANDLE_VALUE;
    LONG status = 0;
};

// NtCreateFile of `name` inside `folder`; never follows a reparse point at the name itself.
Opened OpenBelow(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG attributes, ULONG share,
                 ULONG disposition, ULONG options)
{
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<PWSTR>(name.c_str());
    objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    Opened opened;
    opened.status = ::NtCreateFile(&opened.handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share,
                                   disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                                                    FILE_OPEN_FOR_BACKUP_INTENT,
                                   nullptr, 0);
    if (opened.status < 0) opened.handle = INVALID_HANDLE_VALUE;
    return opened;
}

bool IsReparsePoint(HANDLE handle)
{
    FILE_BASIC_INFO basic{};
    return ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
           (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool SetDeletePending(HANDLE handle, bool pending)
{
    // FILE_DISPOSITION_INFO, whose member <windows.h> renames as it renames DeleteFile.
    struct {
        BOOLEAN deleteFile;
    } disposition{static_cast<BOOLEAN>(pending)};
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Clears the hidden attribute the unnamed file was made with, keeping its others: a file with its name
// is one the user must see.
bool Reveal(HANDLE handle)
{
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
    if (!(basic.FileAttributes & FILE_ATTRIBUTE_HIDDEN)) return true;
    FILE_BASIC_INFO visible{};   // times of zero are left as they are
    visible.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    // Zero would mean "leave the attributes alone".
    if (visible.FileAttributes == 0) visible.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &visible, sizeof visible) != 0;
}

// Keeps the file (no longer delete-pending) and makes it visible. Revealed while still pending where
// the file system allows it, so no moment leaves a kept file hidden; otherwise right after keeping it,
// and pending again if it cannot be revealed: a hidden file is never left behind as the result.
bool KeepVisible(HANDLE file, Error& error)
{
    const bool revealed = Reveal(file);
    if (!SetDeletePending(file, false)) {
        error = ErrorFromWin32(::GetLastError());
        return false;
    }
    if (revealed || Reveal(file)) return true;
    error = ErrorFromWin32(::GetLastError());
    SetDeletePending(file, true);
    return false;
}

// Names the open file `name` inside `folder`.
LONG RenameBelow(HANDLE file, HANDLE folder, const std::wstring& name, bool replace)
{
    std::vector<unsigned char> buffer(sizeof(RenameInformation) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
    rename->replaceIfExists = replace ? TRUE : FALSE;
    rename->rootDirectory = folder;
    rename->fileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), rename->fileName);
    IO_STATUS_BLOCK io{};
    return ::NtSetInformationFile(file, &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
}

std::wstring HiddenName()
{
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    static std::atomic<unsigned> counter{0};
    return Wide(".zubri-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart) + "-" +
                std::to_string(counter++) + ".part");
}

} // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        if (IsOpen()) ::CloseHandle(Native(*this));
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

FolderHandle::~FolderHandle()
{
    if (IsOpen()) ::CloseHandle(Native(*this));
}

FolderHandle FolderHandle::Open(const std::string& path, Error& error)
{
    const HANDLE handle =
        ::CreateFileW(LongPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ErrorFromWin32(::GetLastError());
        return {};
    }
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(handle);
        error = RefusalOf(ErrorCode::NotAFolder);
        return {};
    }
    return NativeAccess::AdoptFolder(handle);
}

FolderHandle FolderHandle::OpenChild(const std::string& name, bool create, Error& error) const
{
    if (!IsSingleName(name)) {
        error = RefusalOf(ErrorCode::InvalidName);
        return {};
    }
    const Opened opened = OpenBelow(Native(*this), Wide(name), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                    FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE);
    if (opened.status < 0) {
        const PathInfo info = ChildInfo(name);
        if (info.isSymlink)
            error = RefusalOf(ErrorCode::IsLink);
        else if (opened.status == kStatusNotADirectory || (info.kind != PathKind::Missing && info.kind != PathKind::Folder))
            error = RefusalOf(ErrorCode::NotAFolder);
        else
            error = ErrorFromNtStatus(opened.status);
        return {};
    }
    // Opened without following: a reparse point is the link itself, refused as the POSIX side refuses one.
    if (IsReparsePoint(opened.handle)) {
        ::CloseHandle(opened.handle);
        error = RefusalOf(ErrorCode::IsLink);
        return {};
    }
    return NativeAccess::AdoptFolder(opened.handle);
}

PathInfo FolderHandle::ChildInfo(const std::string& name) const
{
    PathInfo info;
    if (!IsSingleName(name)) return info;
    const Opened opened = OpenBelow(Native(*this), Wide(name), FILE_READ_ATTRIBUTES, 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (opened.status < 0) {
        // Not there; anything else (a file held open for deleting, access refused) is something that stands there.
        if (opened.status != kStatusObjectNameNotFound && opened.status != kStatusObjectPathNotFound)
            info.kind = PathKind::Other;
        return info;
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (::GetFileInformationByHandle(opened.handle, &data)) {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            info.kind = PathKind::Other;
            info.isSymlink = true;
        } else {
            info.kind = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Folder : PathKind::File;
        }
        info.size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        info.lastWriteTime =
            static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
        info.device = data.dwVolumeSerialNumber;
        info.inode = static_cast<uint64_t>(data.nFileIndexHigh) << 32 | data.nFileIndexLow;
    } else {
        info.kind = PathKind::Other;
    }
    ::CloseHandle(opened.handle);
    return info;
}

NewFile::NewFile(NewFile&& other) noexcept
    : file_(std::move(other.file_)), folder_(other.folder_), tempName_(std::move(other.tempName_)),
      cleanupToken_(other.cleanupToken_), published_(other.published_)
{
    other.folder_ = -1;
    other.tempName_.clear();
    other.cleanupToken_ = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept
{
    if (this != &other) {
        if (!published_) Discard();
        file_ = std::move(other.file_);
        folder_ = other.folder_;
        tempName_ = std::move(other.tempName_);
        cleanupToken_ = other.cleanupToken_;
        published_ = other.published_;
        other.folder_ = -1;
        other.tempName_.clear();
        other.cleanupToken_ = -1;
    }
    return *this;
}

NewFile::~NewFile()
{
    if (!published_) Discard();
}

// Windows has no file without a name; the hidden delete-pending one stands in for it on every file
// system, so there is nothing to choose.
void NewFile::SetUnnamedFilesAllowed(bool) {}

void NewFile::SetAfterTemporaryNamedForTesting(void (*hook)())
{
    g_afterTemporaryNamed = hook;
}

NewFile NewFile::Create(const FolderHandle& folder, Error& error)
{
    NewFile created;
    created.folder_ = reinterpret_cast<std::intptr_t>(Native(folder));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Opened opened =
            OpenBelow(Native(folder), HiddenName(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_ATTRIBUTE_HIDDEN,
                      FILE_SHARE_READ | FILE_SHARE_DELETE, kFileCreate, FILE_NON_DIRECTORY_FILE);
        if (opened.status == kStatusObjectNameCollision) continue;
        if (opened.status < 0) {
            error = ErrorFromNtStatus(opened.status);
            return created;
        }
        // Delete-pending from the start: however the process ends, the system removes the file when its
        // handle closes, until Publish has named it.
        if (!SetDeletePending(opened.handle, true)) {
            error = ErrorFromWin32(::GetLastError());
            ::CloseHandle(opened.handle);
            return created;
        }
        created.file_ = NativeAccess::AdoptFile(opened.handle);
        if (void (*hook)() = g_afterTemporaryNamed.load()) hook();
        return created;
    }
    error = ErrorOf(ErrorCode::Exists);
    return created;
}

bool NewFile::CanPublish(const std::string& name, Error& error) const
{
    if (!IsOpen() || published_) {
        error = {ErrorCode::Other, "no file to publish"};
        return false;
    }
    if (!IsSingleName(name)) {
        error = RefusalOf(ErrorCode::InvalidName);
        return false;
    }
    return true;
}

bool NewFile::Publish(const std::string& name, Error& error)
{
    if (!CanPublish(name, error)) return false;
    const HANDLE file = NativeAccess::Handle(file_);
    const HANDLE folder = reinterpret_cast<HANDLE>(folder_);
    // Named while still delete-pending, then kept: an end between the two steps leaves nothing.
    LONG status = RenameBelow(file, folder, Wide(name), false);
    if (status < 0 && status != kStatusObjectNameCollision) {
        // File systems that refuse to rename a file pending deletion: kept first, and pending again
        // if the name cannot be given.
        if (SetDeletePending(file, false)) {
            status = RenameBelow(file, folder, Wide(name), false);
            if (status < 0) SetDeletePending(file, true);
        }
    }
    if (status < 0) {
        error = status == kStatusObjectNameCollision ? ErrorOf(ErrorCode::Exists) : ErrorFromNtStatus(status);
        return false;
    }
    if (!KeepVisible(file, error)) return false;
    published_ = true;
    file_.Close();
    return true;
}

bool NewFile::PublishReplacing(const std::string& name, Error& error)
{
    if (!CanPublish(name, error)) return false;
    const HANDLE file = NativeAccess::Handle(file_);
    // Kept (and visible) before it replaces: the file being replaced stays whole until the one step
    // that replaces it.
    if (!KeepVisible(file, error)) return false;
    const LONG status = RenameBelow(file, reinterpret_cast<HANDLE>(folder_), Wide(name), true);
    if (status < 0) {
        SetDeletePending(file, true);
        error = status == kStatusFileIsADirectory ? ErrorOf(ErrorCode::IsAFolder) : ErrorFromNtStatus(status);
        return false;
    }
    published_ = true;
    file_.Close();
    return true;
}

void NewFile::Discard()
{
    if (file_.IsOpen()) SetDeletePending(NativeAccess::Handle(file_), true);
    file_.Close();
}

} // namespace zubri::platform
