/*
 * Opens and inspects folders through descriptors, and writes new files that show under their final
 * name only once published. Create makes the file, without a name where the file system allows it
 * and otherwise under a random temporary one; the caller fills it, and Publish or PublishReplacing
 * then gives it its name. A NewFile that is destroyed unpublished discards its file. NewFile keeps
 * only the number of the folder's descriptor, so the FolderHandle must stay open until the file is
 * published or discarded. Temporary names are also kept on the interrupt handler's list for as
 * long as they may exist.
 */
#include "platform/SafeFolder.h"

#include "platform/posix/Native.h"
#include "platform/posix/TemporaryList.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zubri::platform {
namespace {

std::atomic<bool> g_unnamedFilesAllowed{true};
std::atomic<void (*)()> g_afterTemporaryNamed{nullptr};

void AfterTemporaryNamed()
{
    // Loaded once into a local, so a hook reset to null by another thread between the test and the
    // call does no harm.
    if (void (*hook)() = g_afterTemporaryNamed.load()) hook();
}

// A name that stands for exactly one entry of a folder.
bool IsSingleName(const std::string& name)
{
    // The name goes to the system as a C string, so one with a zero byte inside would be cut
    // there: "a\0b" would act on "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Linking an unnamed file into a folder goes through its /proc entry.
bool ProcFdAvailable()
{
    // Tested on the first call only; the answer then holds for the whole process.
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

std::string ProcPathOf(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

int Fd(const File& file)
{
    return NativeAccess::Descriptor(file);
}

int Fd(const FolderHandle& folder)
{
    return NativeAccess::Descriptor(folder);
}

std::string RandomTempName()
{
    // One generator for each thread, so no lock is needed. The 64-bit value is padded to 16 hex
    // digits, so a name always has 28 characters: 255 gives ".zubri-00000000000000ff.part".
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char name[48];
    std::snprintf(name, sizeof name, ".zubri-%016llx.part", static_cast<unsigned long long>(random()));
    return name;
}

} // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        if (IsOpen()) ::close(Fd(*this));
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

FolderHandle::~FolderHandle()
{
    if (IsOpen()) ::close(Fd(*this));
}

FolderHandle FolderHandle::Open(const std::string& path, Error& error)
{
    // A symbolic link at the end of the path is followed here, unlike in OpenChild, which has
    // O_NOFOLLOW.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) error = ErrorFromErrno(errno);
    return NativeAccess::AdoptFolder(fd);
}

FolderHandle FolderHandle::OpenChild(const std::string& name, bool create, Error& error) const
{
    if (!IsSingleName(name)) {
        error = RefusalOf(ErrorCode::InvalidName);
        return {};
    }
    // EEXIST is no failure: create means "make it if missing". Whether the existing entry is a
    // folder is left to the openat below.
    if (create && ::mkdirat(Fd(*this), name.c_str(), 0777) != 0 && errno != EEXIST) {
        error = ErrorFromErrno(errno);
        return {};
    }
    const int fd = ::openat(Fd(*this), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return NativeAccess::AdoptFolder(fd);
    // Saved first, because ChildInfo makes a system call that may overwrite errno. The errno alone
    // does not tell a link from a plain file, so the entry is looked at again just to choose the
    // clearer error.
    const int openError = errno;
    const PathInfo info = ChildInfo(name);
    if (info.isSymlink)
        error = RefusalOf(ErrorCode::IsLink);
    else if (info.kind != PathKind::Missing && info.kind != PathKind::Folder)
        error = RefusalOf(ErrorCode::NotAFolder);
    else
        error = ErrorFromErrno(openError);
    return {};
}

PathInfo FolderHandle::ChildInfo(const std::string& name) const
{
    // Returned as constructed when the entry cannot be examined, whatever the reason.
    PathInfo info;
    struct stat st {};
    if (::fstatat(Fd(*this), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return info;
    if (S_ISLNK(st.st_mode)) {
        info.kind = PathKind::Other;
        info.isSymlink = true;
    } else if (S_ISREG(st.st_mode)) {
        info.kind = PathKind::File;
    } else if (S_ISDIR(st.st_mode)) {
        info.kind = PathKind::Folder;
    } else {
        info.kind = PathKind::Other;
    }
    // For a symbolic link these describe the link itself, not its target.
    info.size = static_cast<uint64_t>(st.st_size);
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    return info;
}

NewFile::NewFile(NewFile&& other) noexcept
    : file_(std::move(other.file_)), folder_(other.folder_), tempName_(std::move(other.tempName_)),
      cleanupToken_(other.cleanupToken_), published_(other.published_)
{
    // The source must give up the name and the token, or its destructor would remove the temporary
    // file that now belongs to this object.
    other.folder_ = -1;
    other.tempName_.clear();
    other.cleanupToken_ = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept
{
    if (this != &other) {
        // The file held so far is discarded before its name and token are overwritten; afterwards
        // nothing here could remove it.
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

void NewFile::SetUnnamedFilesAllowed(bool allowed)
{
    g_unnamedFilesAllowed = allowed;
}

void NewFile::SetAfterTemporaryNamedForTesting(void (*hook)())
{
    g_afterTemporaryNamed = hook;
}

NewFile NewFile::Create(const FolderHandle& folder, Error& error)
{
    NewFile created;
    const int folderFd = Fd(folder);
    created.folder_ = folderFd;
    if (g_unnamedFilesAllowed && ProcFdAvailable()) {
        // O_TMPFILE without O_EXCL, since O_EXCL would forbid linking the file into the folder
        // later. The system frees an unnamed file when its last descriptor closes, so it needs no
        // place on the list.
        const int fd = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created.file_ = NativeAccess::AdoptFile(fd);
            return created;
        }
        // File systems without unnamed files answer with one of these; anything else is a real error.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = ErrorFromErrno(errno);
            return created;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = RandomTempName();
        // Listed before it exists: a signal between the two steps would leave it behind.
        const int token = RememberTemporary(folderFd, name);
        const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            IdentifyTemporary(token, fd);
            created.file_ = NativeAccess::AdoptFile(fd);
            created.tempName_ = name;
            created.cleanupToken_ = token;
            AfterTemporaryNamed();
            return created;
        }
        // ForgetTemporary may change errno, which both the retry test and the final error need.
        // Only a taken name is worth another try; after 100 of them EEXIST is reported.
        const int openError = errno;
        ForgetTemporary(token);
        errno = openError;
        if (errno != EEXIST) break;
    }
    error = ErrorFromErrno(errno);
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

// Gives the file its name only if nothing has that name yet. On failure the file stays open and
// unpublished, so the caller may try another name or let the destructor discard it.
bool NewFile::Publish(const std::string& name, Error& error)
{
    if (!CanPublish(name, error)) return false;
    const int folderFd = static_cast<int>(folder_);
    int result = 0;
    // No temporary name means an unnamed file. Its /proc entry is a symbolic link, so
    // AT_SYMLINK_FOLLOW is needed to link the file and not that entry.
    if (tempName_.empty()) {
        // linkat fails with EEXIST on any existing name, a symbolic link included, and follows nothing there.
        result = ::linkat(AT_FDCWD, ProcPathOf(Fd(file_)).c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        result = ::renameat2(folderFd, tempName_.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No RENAME_NOREPLACE on this file system: a hard link fails on an existing name too.
            result = ::linkat(folderFd, tempName_.c_str(), folderFd, name.c_str(), 0);
            if (result == 0) ::unlinkat(folderFd, tempName_.c_str(), 0);
        }
    }
    if (result != 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    // The name leaves the list only after the rename or link has succeeded; until then an
    // interrupt must still be able to remove it.
    published_ = true;
    ForgetTemporary(cleanupToken_);
    cleanupToken_ = -1;
    tempName_.clear();
    file_.Close();
    return true;
}

// Like Publish, but an existing file of that name is replaced in one step. If the rename fails,
// the temporary name and its token are kept: another call goes straight to the rename, and Discard
// can still remove the file.
bool NewFile::PublishReplacing(const std::string& name, Error& error)
{
    if (!CanPublish(name, error)) return false;
    const int folderFd = static_cast<int>(folder_);
    if (tempName_.empty()) {
        // rename() alone replaces in one step, and it needs a name to start from: a hidden one, for
        // as long as the rename takes.
        // The name is listed before it exists (a signal between the two steps would leave a whole copy
        // of the file behind), and only as this file (a name that turns out taken is not ours).
        for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
            const std::string temp = RandomTempName();
            const int token = RememberTemporary(folderFd, temp, Fd(file_));
            if (::linkat(AT_FDCWD, ProcPathOf(Fd(file_)).c_str(), folderFd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempName_ = temp;
                cleanupToken_ = token;
                AfterTemporaryNamed();
                continue;
            }
            const int linkError = errno;
            ForgetTemporary(token);
            if (linkError != EEXIST) {
                error = ErrorFromErrno(linkError);
                return false;
            }
        }
        if (tempName_.empty()) {
            error = ErrorFromErrno(EEXIST);
            return false;
        }
    }
    if (::renameat(folderFd, tempName_.c_str(), folderFd, name.c_str()) != 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    published_ = true;
    ForgetTemporary(cleanupToken_);
    cleanupToken_ = -1;
    tempName_.clear();
    file_.Close();
    return true;
}

void NewFile::Discard()
{
    // Unlinked before it is forgotten, so the name is never left both existing and unlisted. With
    // the name and token cleared below, a second call removes nothing.
    if (!tempName_.empty() && folder_ >= 0) ::unlinkat(static_cast<int>(folder_), tempName_.c_str(), 0);
    ForgetTemporary(cleanupToken_);
    cleanupToken_ = -1;
    tempName_.clear();
    file_.Close();
}

} // namespace zubri::platform
