// The platform layer: everything the engines, zub and the Remover need of the operating system, and
// nothing of it shows through. This header and SafeFolder.h, InterruptCleanup.h include no system header.
//
// For whoever implements a system's side (platform/posix/ today, platform/win32/ next; CMake picks one):
// - Errors are values: a failing call gives an Error, a code the callers compare and the system's own
//   text for the user. Calls that answer bool or -1 leave their Error in LastError() for this thread.
//   Each side maps its own error numbers to the codes once (posix/Errors.cpp).
// - Paths are UTF-8 with "/" between components (a side may also accept its own separator).
// - File and FolderHandle are opaque: their handle is private; a side reaches it through NativeAccess,
//   which only the side defines. The value -1 means "none" on both sides (-1 is also what
//   INVALID_HANDLE_VALUE is as an integer).
// - Sizes and offsets are 64-bit; ReadAt reads at a position without moving the file's own position and
//   may run on several threads at once on one File (the decoder pool does).
// - Files open in binary; every file and folder this layer opens is closed on exec / not inherited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubri::platform {

// What went wrong, in terms callers can act on; the system's own text travels beside it (Error::text).
enum class ErrorCode {
    None,
    Exists,             // the name is taken
    NotFound,           // the file, folder or a folder on the way does not exist
    NoSpace,            // the disk is full (also: a write that wrote nothing)
    QuotaExceeded,
    ReadOnly,           // a read-only file system
    NameTooLong,
    AccessDenied,
    NotPermitted,
    NotAFolder,         // a component on the way is not a folder, or something else stands where one is wanted
    IsAFolder,          // a file was wanted
    NotRegularFile,     // a FIFO, socket or device where a file was wanted
    IsLink,             // a symbolic link (or a reparse point) stands where nothing may be followed
    LinkLoop,           // symbolic links lead in a circle or too deep
    TooManyOpenFiles,   // the process's or the system's limit
    OutOfMemory,
    Interrupted,
    DeviceError,        // the device reported a read or write error
    FileTooLarge,
    Busy,
    NotEmpty,
    NotSupported,       // the file system cannot do what was asked
    InvalidName,        // not a name this layer accepts (empty, ".", "..", holds a separator)
    Other,
};

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string text;   // for the user: the system's words, or this layer's for a refusal of its own

    bool IsError() const { return code != ErrorCode::None; }
};

// The Error the system reports for code, with its own text (as LastError would give it).
Error ErrorOf(ErrorCode code);
// This layer's own Error for a refusal where no system error stands behind it (a link or a file where a
// folder is wanted, a device where a file is, a name that is not one name): the same words on every system.
Error RefusalOf(ErrorCode code);
// The Error the last failing call of this layer on the calling thread left (a None error before any).
const Error& LastError();
// The code whose system text (or refusal text) is exactly text; None when text is neither. The engines
// hand errors on as text (issue details); the windows recognise the common reasons through this.
ErrorCode ErrorCodeOfText(std::string_view text);

enum class PathKind { Missing, File, Folder, Other };

struct PathInfo {
    PathKind kind = PathKind::Missing;
    bool isSymlink = false;        // the path itself is a symbolic link (kind describes its target)
    bool linkLoop = false;         // Missing: the links lead in a circle (a link to itself, say)
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;    // file-time value: 100 ns ticks since 1601-01-01 UTC
    uint64_t device = 0;
    uint64_t inode = 0;            // with device: the identity of a file (Win32: the file index)
};

// Follows symbolic links; a dangling link is Missing with isSymlink set (and linkLoop for a circle).
PathInfo QueryPath(const std::string& path);
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);

// Converts a POSIX time to the file-time value (100 ns ticks since 1601-01-01 UTC).
uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds);

// The absolute path with every symbolic link, "." and ".." resolved; nullopt (LastError set) when the
// path does not lead anywhere.
std::optional<std::string> ResolvedPath(const std::string& path);

class NativeAccess;

// An open file; closes itself. Move-only.
class File {
public:
    File() = default;
    File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    bool IsOpen() const { return handle_ != kNone; }
    // Closes the file; returns false (LastError set) when the close reported an error.
    bool Close();

    // One read of up to count bytes; returns the count read, 0 at the end, -1 on error (LastError set).
    // Interrupted reads are retried.
    int64_t Read(void* buffer, size_t count);
    // One read at the given offset, leaving the file's position alone; like Read otherwise.
    int64_t ReadAt(void* buffer, size_t count, uint64_t offset);
    // Writes all bytes at the given offset; false on error (LastError set; NoSpace for a write of 0 bytes).
    bool WriteAt(const void* data, size_t count, uint64_t offset);
    // Writes all bytes at the current position; false on error (LastError set).
    bool Write(const void* data, size_t count);
    bool SeekTo(uint64_t position);
    // The current position; nullopt (LastError set) on error.
    std::optional<uint64_t> Position() const;
    bool Truncate(uint64_t size);
    bool Sync();
    PathInfo Info() const;

private:
    friend class NativeAccess;
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};

struct OpenResult {
    File file;
    Error error;   // code None on success
};

// A second File for the same open file (sharing its position), closed on its own.
OpenResult Duplicate(const File& file);

// Opens a regular file for reading. Anything else (a FIFO, socket or device) is refused without
// blocking, with a reason in error.
OpenResult OpenForReading(const std::string& path);

// Creates a file for writing only if no file of that name exists (mode: the POSIX permissions).
OpenResult CreateNew(const std::string& path, unsigned mode = 0644);

// Creates a nameless read-write file in the folder (gone when closed); falls back to the system's
// temporary folder when the folder cannot hold one.
OpenResult CreateUnnamedTemp(const std::string& folder);

// The system's folder for temporary files (POSIX: $TMPDIR when it names a folder, else /tmp).
std::string SystemTempFolder();

// Deletes a file; failure is not reported.
void DeleteFile(const std::string& path);

struct Listing {
    std::vector<std::string> names;   // in the order the file system returns them, without . and ..
    Error error;                      // code None when the folder could be listed
};
Listing ListFolder(const std::string& folder);

// The longest single name (one path component) the system's file systems take, in UTF-8 bytes.
size_t MaxNameBytes();

unsigned ProcessorCount();
// How many files the process may hold open at once; nullopt when the system sets no limit.
std::optional<uint64_t> OpenFileLimit();

// Memory straight from the system's page allocator, zero-filled, for large buffers (an encoder's
// dictionary and tables); nullptr when the system has none to give. Freed with the same size.
void* AllocatePages(size_t size);
void FreePages(void* pages, size_t size);

// Whether standard error is a terminal that takes the progress bar's control sequences ("\r", erase
// to the end of the line), and how many columns it has (nullopt when it does not tell).
bool StandardErrorIsTerminal();
std::optional<int> StandardErrorColumns();

// Whether the process runs with the system's administrator rights (root).
bool RunsAsAdministrator();

// Writes one line to stderr, only when ZUBRI_DEBUG is set in the environment.
void DebugOutput(const std::string& line);

// Helpers on native paths.
std::string FolderOf(const std::string& path);   // up to and including the last "/", or ""
std::string NameOf(const std::string& path);     // after the last "/"

} // namespace zubri::platform
