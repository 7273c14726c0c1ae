// Files, paths and folder listings on Windows: wide calls on long paths, binary handles, 64-bit sizes.
#include "platform/win32/Native.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace zubri::platform {
namespace {

// Sharing must cover what other handles to the file already hold: ReadAt reopens files that
// CreateNew opened for writing and temporary files marked for deletion, and without the write and
// delete flags those opens would fail with a sharing violation.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile moves at most this much (its count is 32 bits).
constexpr size_t kMaxTransfer = 1u << 30;

HANDLE Handle(const File& file)
{
    return NativeAccess::Handle(file);
}

OpenResult Failed(DWORD error)
{
    return {File(), ErrorFromWin32(error)};
}

// Windows answers "path not found" also where a file stands on the way, and a name too long in several
// ways; the layer tells them apart, as POSIX does.
OpenResult FailedOpening(const std::string& path, DWORD error)
{
    // A component over 255 UTF-16 units: each Windows (and Wine) words that differently.
    for (size_t at = 0; at <= path.size();) {
        // For the last component find_first_of gives npos, which min turns into the path's length;
        // the step past it then ends the loop. "ab/c" is cut at 0 to 2 and 3 to 4, and 5 is beyond
        // the size.
        const size_t end = std::min(path.find_first_of("/\\", at), path.size());
        // Counted after conversion, since the limit is in UTF-16 units: 100 Chinese characters are
        // 300 bytes in UTF-8 but only 100 units. This answer takes precedence over whatever error
        // was passed in.
        if (Wide(std::string_view(path).substr(at, end - at)).size() > 255) return {File(), ErrorOf(ErrorCode::NameTooLong)};
        at = end + 1;
    }
    if (error != ERROR_PATH_NOT_FOUND) return Failed(error);
    // Climbs from the parent upwards until something exists. For "a/b/c" it asks about "a/b", then
    // "a": if the first one found is a file the answer is NotAFolder, if it is a folder the
    // original error stands.
    for (std::string above = path; !above.empty();) {
        while (!above.empty() && (above.back() == '/' || above.back() == '\\')) above.pop_back();
        const size_t cut = above.find_last_of("/\\");
        if (cut == std::string::npos) break;
        above.resize(cut);
        const DWORD attributes = ::GetFileAttributesW(LongPath(above).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {File(), RefusalOf(ErrorCode::NotAFolder)};
        break;
    }
    return Failed(error);
}

uint64_t Join(DWORD high, DWORD low)
{
    // Widened before the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 5 give
    // 4294967301.
    return static_cast<uint64_t>(high) << 32 | low;
}

PathInfo InfoOf(const BY_HANDLE_FILE_INFORMATION& data, DWORD fileType)
{
    PathInfo info;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) info.kind = PathKind::Folder;
    else info.kind = fileType == FILE_TYPE_DISK ? PathKind::File : PathKind::Other;
    info.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
    // Left in FILETIME units, 100 nanoseconds counted from 1601, not converted to Unix time.
    info.lastWriteTime = Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    info.device = data.dwVolumeSerialNumber;
    info.inode = Join(data.nFileIndexHigh, data.nFileIndexLow);
    return info;
}

PathInfo InfoOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION data{};
    const DWORD type = ::GetFileType(handle);
    // Pipes, consoles and handles of unknown type get only a kind; the size, time and identity
    // fields keep their defaults.
    if (type != FILE_TYPE_DISK) {
        PathInfo info;
        info.kind = PathKind::Other;
        return info;
    }
    if (!::GetFileInformationByHandle(handle, &data)) {
        RecordWin32(::GetLastError());
        return {};
    }
    return InfoOf(data, type);
}

// Opens what the path leads to (links followed), only to ask about it; folders too.
HANDLE OpenForQuery(const std::wstring& path)
{
    // CreateFileW opens a folder only with BACKUP_SEMANTICS. Asking for attributes alone also
    // works on files that another program has opened without sharing.
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsReparsePoint(const std::wstring& path)
{
    // GetFileAttributesW describes the link itself rather than its target, so this still answers
    // when the target is missing.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A read-only handle of its own to the same file, with a position of its own.
HANDLE Reopen(HANDLE handle)
{
    return ::ReOpenFile(handle, GENERIC_READ, kShareAll, 0);
}

// Makes one read and returns the bytes moved, 0 at the end, or -1 with the error recorded; fewer
// bytes than asked for is no error. A null offset reads at the handle's own position.
int64_t ReadSome(HANDLE handle, void* buffer, size_t count, const uint64_t* offset)
{
    OVERLAPPED at{};
    // On a handle opened without FILE_FLAG_OVERLAPPED the structure merely carries the offset; the
    // call still waits for the data.
    if (offset) {
        at.Offset = static_cast<DWORD>(*offset);
        at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
    }
    DWORD read = 0;
    // The cap is applied before the cast: a count of 4 GiB cut to 32 bits would be 0, and the
    // empty read would look like the end of the file.
    if (!::ReadFile(handle, buffer, static_cast<DWORD>(std::min(count, kMaxTransfer)), &read, offset ? &at : nullptr)) {
        const DWORD error = ::GetLastError();
        // A read by offset at or past the end fails with HANDLE_EOF where a plain read succeeds
        // with 0 bytes, and a pipe whose writer has gone gives BROKEN_PIPE. Both become the same
        // 0.
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        RecordWin32(error);
        return -1;
    }
    return read;
}

// Repeats until all bytes are out, so 3 GiB take at least three calls. On failure, part of the
// data may already be in the file.
bool WriteAll(HANDLE handle, const void* data, size_t count, std::optional<uint64_t> offset)
{
    const auto* from = static_cast<const char*>(data);
    while (count > 0) {
        OVERLAPPED at{};
        if (offset) {
            at.Offset = static_cast<DWORD>(*offset);
            at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
        }
        DWORD written = 0;
        if (!::WriteFile(handle, from, static_cast<DWORD>(std::min(count, kMaxTransfer)), &written,
                         offset ? &at : nullptr)) {
            RecordWin32(::GetLastError());
            return false;
        }
        // Without this a call that succeeds but moves nothing would repeat forever.
        if (written == 0) {
            RecordError(ErrorOf(ErrorCode::NoSpace));
            return false;
        }
        from += written;
        count -= written;
        // Follows the data: after 1 GiB written at offset 100, the next part goes to 1 GiB + 100.
        if (offset) *offset += written;
    }
    return true;
}

std::string RandomName()
{
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    // The process id keeps processes apart, and the atomic counter separates calls on several
    // threads that read the same clock value.
    static std::atomic<unsigned> counter{0};
    return ".zubri-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart) + "-" +
           std::to_string(counter++) + ".tmp";
}

} // namespace

PathInfo QueryPath(const std::string& path)
{
    const std::wstring wide = LongPath(path);
    PathInfo info;
    const HANDLE handle = OpenForQuery(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        // Taken before IsReparsePoint, whose own system call may replace the thread's error value.
        const DWORD error = ::GetLastError();
        info.isSymlink = IsReparsePoint(wide);
        info.linkLoop = info.isSymlink && error == ERROR_CANT_RESOLVE_FILENAME;
        // A failed open is not recorded as the last error. A link whose target is missing comes
        // back with isSymlink set and the other fields at their defaults.
        return info;
    }
    info = InfoOfHandle(handle);
    ::CloseHandle(handle);
    // Set only now because the assignment from InfoOfHandle replaced the whole structure.
    info.isSymlink = IsReparsePoint(wide);
    return info;
}

std::optional<std::string> ResolvedPath(const std::string& path)
{
    // Windows takes ".." by the text ("missing/.." is the folder above); a path leads somewhere only
    // when what stands before each ".." exists, as on POSIX.
    std::string walked;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find_first_of("/\\", at), path.size());
        const std::string_view component(path.data() + at, end - at);
        // In "missing/../x" the check happens at "..", when walked holds "missing", and the path
        // is refused although Windows itself would open "x".
        if (component == ".." && !walked.empty() && QueryPath(walked).kind == PathKind::Missing) {
            RecordError(ErrorOf(ErrorCode::NotFound));
            return std::nullopt;
        }
        walked = path.substr(0, end);
        at = end + 1;
    }
    const HANDLE handle = OpenForQuery(LongPath(path));
    if (handle == INVALID_HANDLE_VALUE) {
        RecordWin32(::GetLastError());
        return std::nullopt;
    }
    std::wstring resolved(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    // On success the length excludes the final null; when the buffer is too small it is the size
    // needed, null included. A length not below the buffer's size therefore means a second try
    // with more room.
    if (length >= resolved.size()) {
        resolved.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    }
    // Saved before CloseHandle can change it.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (length == 0 || length >= resolved.size()) {
        RecordWin32(error);
        return std::nullopt;
    }
    resolved.resize(length);
    // The UNC form is tested first because the shorter prefix matches it too.
    // "\\?\UNC\server\share" loses 8 characters and gets "\\" back, while "\\?\C:\a" loses 4 and
    // becomes "C:\a".
    if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) resolved = L"\\\\" + resolved.substr(8);
    else if (resolved.rfind(L"\\\\?\\", 0) == 0) resolved = resolved.substr(4);
    std::string utf8 = Utf8(resolved);
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return utf8;
}

bool File::Close()
{
    if (!IsOpen()) return true;
    const BOOL closed = ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // Forgotten even when closing failed, so that a second Close cannot hit a handle value the
    // system has since given to something else.
    handle_ = kNone;
    if (!closed) RecordWin32(::GetLastError());
    return closed != 0;
}

int64_t File::Read(void* buffer, size_t count)
{
    return ReadSome(Handle(*this), buffer, count, nullptr);
}

int64_t File::ReadAt(void* buffer, size_t count, uint64_t offset)
{
    // A read with an offset moves a Windows handle's position: it is made on a handle of its own, so
    // that reads by position on several threads and reads in turn on this one never disturb each other.
    const HANDLE own = Reopen(Handle(*this));
    if (own == INVALID_HANDLE_VALUE) {
        RecordWin32(::GetLastError());
        return -1;
    }
    // One call returns at most kMaxTransfer bytes, so a caller wanting more has to go on from
    // offset plus the result.
    const int64_t read = ReadSome(own, buffer, count, &offset);
    ::CloseHandle(own);
    return read;
}

bool File::WriteAt(const void* data, size_t count, uint64_t offset)
{
    // The position stays where it was, as with pwrite.
    const std::optional<uint64_t> position = Position();
    if (!position) return false;
    const bool written = WriteAll(Handle(*this), data, count, offset);
    // SeekTo stands first so that the position is restored after a failed write too; the other way
    // round, && would skip it. During the write the shared position does move, so no other thread
    // may use this file's position meanwhile.
    return SeekTo(*position) && written;
}

bool File::Write(const void* data, size_t count)
{
    return WriteAll(Handle(*this), data, count, std::nullopt);
}

bool File::SeekTo(uint64_t position)
{
    LARGE_INTEGER to{};
    // The system's offset is signed: a position of 2^63 or more turns negative and the seek fails.
    // Seeking past the end is allowed and does not lengthen the file by itself.
    to.QuadPart = static_cast<LONGLONG>(position);
    if (::SetFilePointerEx(Handle(*this), to, nullptr, FILE_BEGIN)) return true;
    RecordWin32(::GetLastError());
    return false;
}

std::optional<uint64_t> File::Position() const
{
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    // A move by zero from the current place changes nothing and reports where that is.
    if (::SetFilePointerEx(Handle(*this), zero, &at, FILE_CURRENT)) return static_cast<uint64_t>(at.QuadPart);
    RecordWin32(::GetLastError());
    return std::nullopt;
}

bool File::Truncate(uint64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    // Sets the length directly, so the position need not be moved there first as SetEndOfFile
    // would require. A size beyond the present end lengthens the file.
    if (::SetFileInformationByHandle(Handle(*this), FileEndOfFileInfo, &end, sizeof end)) return true;
    RecordWin32(::GetLastError());
    return false;
}

bool File::Sync()
{
    // Needs a handle with write access; on one from OpenForReading the flush is refused.
    if (::FlushFileBuffers(Handle(*this))) return true;
    RecordWin32(::GetLastError());
    return false;
}

PathInfo File::Info() const
{
    return InfoOfHandle(Handle(*this));
}

OpenResult Duplicate(const File& file)
{
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    // The copy refers to the same open file and shares its position: a read or seek through one
    // moves the other. ReadAt reopens the file instead to avoid just that.
    if (!::DuplicateHandle(process, Handle(file), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return Failed(::GetLastError());
    return {NativeAccess::AdoptFile(copy), {}};
}

OpenResult OpenForReading(const std::string& path)
{
    const std::wstring wide = LongPath(path);
    // Asked beforehand because CreateFileW would refuse a folder with a plain "access denied",
    // which could not be told from a real lack of rights.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {File(), RefusalOf(ErrorCode::IsAFolder)};
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FailedOpening(path, ::GetLastError());
    File file = NativeAccess::AdoptFile(handle);
    // A device (CON, NUL, COM1) or a pipe would block or never end: only files on a disk are read.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return {File(), RefusalOf(ErrorCode::NotRegularFile)};
    return {std::move(file), {}};
}

OpenResult CreateNew(const std::string& path, unsigned)
{
    // CREATE_NEW fails if the name exists, so no file is overwritten. Without FILE_SHARE_WRITE
    // nobody else can open the file for writing while this handle is open. The second parameter
    // has no effect here.
    const HANDLE handle = ::CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FailedOpening(path, ::GetLastError());
    return {NativeAccess::AdoptFile(handle), {}};
}

OpenResult CreateUnnamedTemp(const std::string& folder)
{
    // Windows has no file without a name: a hidden one that the system deletes when its last handle
    // closes, also when the process is killed.
    const auto create = [](const std::string& in) {
        return ::CreateFileW(LongPath(in + "/" + RandomName()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    };
    HANDLE handle = create(folder);
    // The folder may be read-only or missing; the system's temporary folder is tried next, and if
    // that fails too its error is the one reported.
    if (handle == INVALID_HANDLE_VALUE) handle = create(SystemTempFolder());
    if (handle == INVALID_HANDLE_VALUE) return Failed(::GetLastError());
    return {NativeAccess::AdoptFile(handle), {}};
}

std::string SystemTempFolder()
{
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
    // A result above MAX_PATH + 1 is the size needed, with no path in the buffer; the current
    // folder serves then.
    if (length == 0 || length > MAX_PATH + 1) return ".";
    // Trailing separators go, but not below three characters: "C:\Temp\" becomes "C:\Temp", while
    // "C:\" stays, since "C:" alone means the current folder on that drive.
    std::string path = Utf8(std::wstring_view(buffer, length));
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

void DeleteFile(const std::string& path)
{
    ::DeleteFileW(LongPath(path).c_str());
}

Listing ListFolder(const std::string& folder)
{
    Listing listing;
    WIN32_FIND_DATAW found{};
    std::wstring pattern = LongPath(folder);
    while (!pattern.empty() && pattern.back() == L'\\') pattern.pop_back();
    pattern += L"\\*";
    // FindExInfoBasic leaves out the short 8.3 names, which are not used here, and LARGE_FETCH
    // gets more entries per request.
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // The folder exists but nothing matches, as in the empty root of a drive, which has no "."
        // entry: an empty listing without error. A missing folder gives ERROR_PATH_NOT_FOUND and
        // is reported.
        if (error != ERROR_FILE_NOT_FOUND) listing.error = ErrorFromWin32(error);
        return listing;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") listing.names.push_back(Utf8(name));
    } while (::FindNextFileW(search, &found));
    // FindNextFileW returns false both at the end and on failure; only this value, read before
    // FindClose, tells them apart.
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    // The names collected before a failure stay in the listing, so a caller must look at error
    // before taking it as complete.
    if (error != ERROR_NO_MORE_FILES) listing.error = ErrorFromWin32(error);
    return listing;
}

} // namespace zubri::platform
