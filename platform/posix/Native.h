// What the POSIX side shares inside itself: the descriptors behind File and FolderHandle, and errno
// turned into the layer's Error.
#pragma once

#include "platform/Platform.h"
#include "platform/SafeFolder.h"
#include "platform/SideSupport.h"

#include <cstdint>

namespace zubri::platform {

class NativeAccess {
public:
    static int Descriptor(const File& file) { return static_cast<int>(file.handle_); }
    static int Descriptor(const FolderHandle& folder) { return static_cast<int>(folder.handle_); }
    static File AdoptFile(int fd)
    {
        File file;
        file.handle_ = fd;
        return file;
    }
    static FolderHandle AdoptFolder(int fd)
    {
        FolderHandle folder;
        folder.handle_ = fd;
        return folder;
    }
};

// The Error of an errno value: its code and strerror's text.
Error ErrorFromErrno(int error);
// Leaves errno's Error (or the given one) in LastError for this thread; returns it.
const Error& RecordErrno(int error);
const Error& RecordError(Error error);

} // namespace zubri::platform
