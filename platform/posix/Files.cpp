// Files, paths and folder listings on POSIX systems.
#include "platform/posix/Native.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zubri::platform {
namespace {

PathKind KindOf(mode_t mode)
{
    if (S_ISREG(mode)) return PathKind::File;
    if (S_ISDIR(mode)) return PathKind::Folder;
    return PathKind::Other;
}

PathInfo InfoFromStat(const struct stat& st)
{
    PathInfo info;
    info.kind = KindOf(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.lastWriteTime = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    return info;
}

int Fd(const File& file)
{
    return NativeAccess::Descriptor(file);
}

// The reason travels in the result only; LastError is not touched on this way.
OpenResult Failed(int error)
{
    return {File(), ErrorFromErrno(error)};
}

} // namespace

// Uses lstat first to learn whether the path itself is a link, then stat for what it leads to. Any
// failure gives Missing, a denied folder on the way included, and LastError is not set.
PathInfo QueryPath(const std::string& path)
{
    struct stat st {};
    PathInfo info;
    if (::lstat(path.c_str(), &st) != 0) return info;
    const bool isLink = S_ISLNK(st.st_mode);
    if (isLink && ::stat(path.c_str(), &st) != 0) {
        info.isSymlink = true;
        info.linkLoop = errno == ELOOP;
        return info;
    }
    info = InfoFromStat(st);
    // Set after InfoFromStat, which replaces the whole struct and knows only the target.
    info.isSymlink = isLink;
    return info;
}

std::optional<std::string> ResolvedPath(const std::string& path)
{
    // With a null buffer realpath allocates the result with malloc, so it has to be released with
    // free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        RecordErrno(errno);
        return std::nullopt;
    }
    return std::string(resolved.get());
}

bool File::Close()
{
    if (!IsOpen()) return true;
    const int result = ::close(static_cast<int>(handle_));
    // The handle is dropped even when close failed: Linux has released the descriptor by then, and
    // a second close could hit a file another thread has opened under the same number.
    handle_ = kNone;
    if (result != 0) RecordErrno(errno);
    return result == 0;
}

int64_t File::Read(void* buffer, size_t count)
{
    for (;;) {
        const ssize_t n = ::read(Fd(*this), buffer, count);
        if (n >= 0) return n;
        if (errno != EINTR) {
            RecordErrno(errno);
            return -1;
        }
    }
}

int64_t File::ReadAt(void* buffer, size_t count, uint64_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(Fd(*this), buffer, count, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) {
            RecordErrno(errno);
            return -1;
        }
    }
}

namespace {

// Writes all bytes through `writeSome` (one write or pwrite call that takes the bytes still to write and
// how many were written before), retrying on EINTR; a call that writes nothing counts as a full disk.
template <typename WriteSome>
bool WriteAll(const void* data, size_t count, WriteSome writeSome)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t written = 0;
    // A count of 0 succeeds without any system call, so it is never taken for a full disk.
    while (count > 0) {
        const ssize_t n = writeSome(bytes, count, written);
        if (n < 0) {
            if (errno == EINTR) continue;
            RecordErrno(errno);
            return false;
        }
        if (n == 0) {
            RecordErrno(ENOSPC);
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
        written += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

bool File::WriteAt(const void* data, size_t count, uint64_t offset)
{
    // The offset moves on with what is already written: of 10 bytes for offset 100, if the first
    // pwrite takes 4, the next gets the other 6 at offset 104.
    return WriteAll(data, count, [&](const uint8_t* bytes, size_t left, uint64_t written) {
        return ::pwrite(Fd(*this), bytes, left, static_cast<off_t>(offset + written));
    });
}

bool File::Write(const void* data, size_t count)
{
    // The running total is ignored here because write itself advances the file's position.
    return WriteAll(data, count, [&](const uint8_t* bytes, size_t left, uint64_t) { return ::write(Fd(*this), bytes, left); });
}

bool File::SeekTo(uint64_t position)
{
    if (::lseek(Fd(*this), static_cast<off_t>(position), SEEK_SET) >= 0) return true;
    RecordErrno(errno);
    return false;
}

std::optional<uint64_t> File::Position() const
{
    const off_t pos = ::lseek(Fd(*this), 0, SEEK_CUR);
    if (pos < 0) {
        RecordErrno(errno);
        return std::nullopt;
    }
    return static_cast<uint64_t>(pos);
}

bool File::Truncate(uint64_t size)
{
    if (::ftruncate(Fd(*this), static_cast<off_t>(size)) == 0) return true;
    RecordErrno(errno);
    return false;
}

bool File::Sync()
{
    if (::fsync(Fd(*this)) == 0) return true;
    RecordErrno(errno);
    return false;
}

PathInfo File::Info() const
{
    struct stat st {};
    // A failed fstat gives kind Missing, which OpenForReading then refuses as not a regular file.
    if (::fstat(Fd(*this), &st) != 0) return {};
    return InfoFromStat(st);
}

OpenResult Duplicate(const File& file)
{
    // Sets close-on-exec in the same step as the copy; a plain dup would leave the new descriptor
    // inheritable.
    const int fd = ::fcntl(Fd(file), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Failed(errno);
    return {NativeAccess::AdoptFile(fd), {}};
}

OpenResult OpenForReading(const std::string& path)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the kind is checked right after.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Failed(errno);
    OpenResult result{NativeAccess::AdoptFile(fd), {}};
    const PathInfo info = result.file.Info();
    if (info.kind != PathKind::File) {
        result.file.Close();
        result.error = RefusalOf(info.kind == PathKind::Folder ? ErrorCode::IsAFolder : ErrorCode::NotRegularFile);
        return result;
    }
    // Only a regular file gets here, so blocking mode can be restored. The raw fd is still valid,
    // as result.file owns it and has not been closed.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return result;
}

OpenResult CreateNew(const std::string& path, unsigned mode)
{
    // O_EXCL makes the existence check and the creation one step, and a symbolic link at the path,
    // even a dangling one, counts as existing. The process's umask still takes bits away from
    // mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Failed(errno);
    return {NativeAccess::AdoptFile(fd), {}};
}

OpenResult CreateUnnamedTemp(const std::string& folder)
{
    int lastError = 0;
    // An empty folder means the current one; "/tmp" is tried only after the first place has failed
    // both ways.
    for (const std::string& where : {folder.empty() ? std::string(".") : folder, std::string("/tmp")}) {
        int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // A kernel that does not know O_TMPFILE sees a folder opened for writing and answers
        // EISDIR, hence that code beside EOPNOTSUPP. Other errors, such as a denied folder, skip
        // the named attempt and go on to the next place.
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            // No O_TMPFILE on this file system: a named file, unlinked at once.
            std::string pattern = (where.back() == '/' ? where : where + "/") + ".zubri-XXXXXX";
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            // mkostemp has replaced the X's in pattern with the name it made, so this removes that
            // very file; the data lives on until the descriptor is closed.
            if (fd >= 0) ::unlink(pattern.c_str());
        }
        if (fd >= 0) return {NativeAccess::AdoptFile(fd), {}};
        // Overwritten on each round, so when both places fail the caller sees the reason from
        // "/tmp".
        lastError = errno;
    }
    return Failed(lastError);
}

std::string SystemTempFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the current folder.
    if (folder != nullptr && folder[0] == '/' && IsFolder(folder)) return folder;
    return "/tmp";
}

void DeleteFile(const std::string& path)
{
    ::unlink(path.c_str());
}

Listing ListFolder(const std::string& folder)
{
    Listing listing;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        listing.error = ErrorFromErrno(errno);
        return listing;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call, because storing a name in between may change it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") listing.names.push_back(name);
        errno = 0;
    }
    // Checked before closedir, which could overwrite errno. Names read before the error stay in
    // the listing, so a caller has to look at error to know whether it is complete.
    if (errno != 0) listing.error = ErrorFromErrno(errno);
    ::closedir(dir);
    return listing;
}

} // namespace zubri::platform
