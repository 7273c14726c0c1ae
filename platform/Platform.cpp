#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zubri::platform {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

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
    info.changeTime = ToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    return info;
}

} // namespace

uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds)
{
    const int64_t ticks = (seconds + kFileTimeEpochOffset) * 10000000LL + nanoseconds / 100;
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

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
    info.isSymlink = isLink;
    return info;
}

bool PathExists(const std::string& path)
{
    return QueryPath(path).kind != PathKind::Missing;
}

bool IsFolder(const std::string& path)
{
    return QueryPath(path).kind == PathKind::Folder;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int File::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool File::Close()
{
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
}

int64_t File::Read(void* buffer, size_t count)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t File::ReadAt(void* buffer, size_t count, uint64_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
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
    while (count > 0) {
        const ssize_t n = writeSome(bytes, count, written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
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
    return WriteAll(data, count, [&](const uint8_t* bytes, size_t left, uint64_t written) {
        return ::pwrite(fd_, bytes, left, static_cast<off_t>(offset + written));
    });
}

bool File::Write(const void* data, size_t count)
{
    return WriteAll(data, count, [&](const uint8_t* bytes, size_t left, uint64_t) { return ::write(fd_, bytes, left); });
}

bool File::SeekTo(uint64_t position)
{
    return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) >= 0;
}

std::optional<uint64_t> File::Position() const
{
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) return std::nullopt;
    return static_cast<uint64_t>(pos);
}

bool File::Truncate(uint64_t size)
{
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool File::Sync()
{
    return ::fsync(fd_) == 0;
}

PathInfo File::Info() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return {};
    return InfoFromStat(st);
}

OpenResult OpenForReading(const std::string& path)
{
    OpenResult result;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the kind is checked right after.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = ErrorText(errno);
        return result;
    }
    result.file = File(fd);
    const PathInfo info = result.file.Info();
    if (info.kind != PathKind::File) {
        result.file.Close();
        result.error = info.kind == PathKind::Folder ? "is a folder" : "not a regular file";
        return result;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return result;
}

OpenResult CreateNew(const std::string& path, unsigned mode)
{
    OpenResult result;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        result.error = ErrorText(errno);
    else
        result.file = File(fd);
    return result;
}

OpenResult CreateUnnamedTemp(const std::string& folder)
{
    OpenResult result;
    for (const std::string& where : {folder.empty() ? std::string(".") : folder, std::string("/tmp")}) {
        int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            // No O_TMPFILE on this file system: a named file, unlinked at once.
            std::string pattern = (where.back() == '/' ? where : where + "/") + ".zubri-XXXXXX";
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0) ::unlink(pattern.c_str());
        }
        if (fd >= 0) {
            result.file = File(fd);
            result.error.clear();
            return result;
        }
        result.error = ErrorText(errno);
    }
    return result;
}

std::string SystemTempFolder()
{
    const char* folder = std::getenv("TMPDIR");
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
        listing.error = ErrorText(errno);
        return listing;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") listing.names.push_back(name);
        errno = 0;
    }
    if (errno != 0) listing.error = ErrorText(errno);
    ::closedir(dir);
    return listing;
}

unsigned ProcessorCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

void DebugOutput(const std::string& line)
{
    if (std::getenv("ZUBRI_DEBUG") == nullptr) return;
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace zubri::platform
