// The narrow OS layer the engines use: files, folders, processors and debug output.
// Paths are native (UTF-8 bytes with "/" between components); nothing here knows the archive format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zubri::platform {

enum class PathKind { Missing, File, Folder, Other };

struct PathInfo {
    PathKind kind = PathKind::Missing;
    bool isSymlink = false;        // the path itself is a symbolic link (kind describes its target)
    bool linkLoop = false;         // Missing: the links lead in a circle (a link to itself, say)
    uint64_t size = 0;
    uint64_t lastWriteTime = 0;    // file-time value: 100 ns ticks since 1601-01-01 UTC
    uint64_t changeTime = 0;       // last change of content or attributes, which no one can set back; same ticks
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Follows symbolic links; a dangling link is Missing with isSymlink set (and linkLoop for a circle).
PathInfo QueryPath(const std::string& path);
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);

// Converts a POSIX time to the file-time value (100 ns ticks since 1601-01-01 UTC).
uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds);

// Text of an errno value, for messages.
std::string ErrorText(int error);

// An open file descriptor; closes itself. Move-only.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.Release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    int Release();
    // Closes the file; returns false (errno set) when the close reported an error.
    bool Close();

    // One read of up to count bytes; returns the count read, 0 at the end, -1 on error (errno set).
    // Interrupted reads are retried.
    int64_t Read(void* buffer, size_t count);
    // One read at the given offset; like Read otherwise.
    int64_t ReadAt(void* buffer, size_t count, uint64_t offset);
    // Writes all bytes at the given offset; false on error (errno set; ENOSPC for a write of 0 bytes).
    bool WriteAt(const void* data, size_t count, uint64_t offset);
    // Writes all bytes at the current position; false on error (errno set).
    bool Write(const void* data, size_t count);
    bool SeekTo(uint64_t position);
    std::optional<uint64_t> Position() const;
    bool Truncate(uint64_t size);
    bool Sync();
    PathInfo Info() const;

private:
    int fd_ = -1;
};

struct OpenResult {
    File file;
    std::string error;   // empty on success
};

// Opens a regular file for reading. Anything else (a FIFO, socket or device) is refused without
// blocking, with a reason in error.
OpenResult OpenForReading(const std::string& path);

// Creates a file for writing only if no file of that name exists.
OpenResult CreateNew(const std::string& path, unsigned mode = 0644);

// Creates a nameless read-write file in the folder (gone when closed); falls back to the system's
// temporary folder when the folder cannot hold one.
OpenResult CreateUnnamedTemp(const std::string& folder);

// The system's folder for temporary files: $TMPDIR when it names a folder, else /tmp.
std::string SystemTempFolder();

// Deletes a file; failure is not reported.
void DeleteFile(const std::string& path);

struct Listing {
    std::vector<std::string> names;   // in the order the file system returns them, without . and ..
    std::string error;                // empty when the folder could be listed
};
Listing ListFolder(const std::string& folder);

unsigned ProcessorCount();

// Writes one line to stderr, only when ZUBRI_DEBUG is set in the environment.
void DebugOutput(const std::string& line);

// Helpers on native paths.
std::string FolderOf(const std::string& path);   // up to and including the last "/", or ""
std::string NameOf(const std::string& path);     // after the last "/"

} // namespace zubri::platform
