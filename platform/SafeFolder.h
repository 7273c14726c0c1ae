// Creating files and folders below a folder by handle, for writing what an untrusted source names:
// every step goes through an open folder and never follows a symbolic link, so nothing can be
// created outside the folder, also not through a link that already stands inside it. New files are
// created only if absent, and only once they are complete: until then they have no name (an unnamed
// file) or a hidden temporary one, so an interrupted run never leaves a half-written file under its name.
#pragma once

#include "platform/Platform.h"

#include <string>

namespace zubri::platform {

// An open folder. Move-only; closes itself.
class FolderHandle {
public:
    FolderHandle() = default;
    FolderHandle(FolderHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    bool IsOpen() const { return handle_ != kNone; }

    // Opens the folder at path, following symbolic links: the caller names a folder it trusts.
    static FolderHandle Open(const std::string& path, Error& error);

    // Opens the folder `name` directly inside this one, first creating it when create is set and
    // nothing of that name exists. A symbolic link (IsLink), or anything else that is not a folder
    // (NotAFolder), is an error.
    FolderHandle OpenChild(const std::string& name, bool create, Error& error) const;

    // What stands at `name` inside this folder, without following a symbolic link: a link is Other
    // with isSymlink set. Missing when nothing of that name exists.
    PathInfo ChildInfo(const std::string& name) const;

private:
    friend class NativeAccess;
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};

// A file being written into a folder; it gets its name only through Publish. Dropped (nothing left
// behind) when destroyed unpublished; a hidden temporary name is also removed by an interrupting
// signal once RemoveTemporariesOnInterrupt has been called.
class NewFile {
public:
    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // Creates the file in the folder, which must stay open until the file is published or dropped.
    static NewFile Create(const FolderHandle& folder, Error& error);

    bool IsOpen() const { return file_.IsOpen(); }
    File& Output() { return file_; }

    // Gives the file its name in the folder; never replaces anything. On failure the file stays
    // unpublished; error's code is Exists when something of that name exists.
    bool Publish(const std::string& name, Error& error);
    // Gives the file its name in the folder in one step, replacing what stands there.
    bool PublishReplacing(const std::string& name, Error& error);
    // Removes the file (the temporary name, where one was used) and closes it.
    void Discard();

    // Tests: false makes Create use a hidden temporary name, as on file systems without unnamed files.
    static void SetUnnamedFilesAllowed(bool allowed);
    // Tests: `hook` (nullptr: none) is called just after a hidden temporary name has been made.
    static void SetAfterTemporaryNamedForTesting(void (*hook)());

private:
    // False, with the reason in error, when there is no file to publish or name is not a single name.
    bool CanPublish(const std::string& name, Error& error) const;

    File file_;
    std::intptr_t folder_ = -1;   // the handle of the folder given to Create (not owned)
    std::string tempName_;        // empty for an unnamed file
    int cleanupToken_ = -1;  // tempName_ on the list an interrupting signal removes
    bool published_ = false;
};

} // namespace zubri::platform
