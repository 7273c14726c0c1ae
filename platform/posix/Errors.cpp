/*
 * Turns errno values into the layer's Error values and back, through one table searched from top
 * to bottom. RecordErrno looks up the code, adds strerror's text and stores the result in a
 * per-thread slot, which LastError reads. Codes and texts that match no row go on to the refusal
 * lookups.
 */
#include "platform/posix/Native.h"

#include <cerrno>
#include <cstring>

namespace zubri::platform {
namespace {

struct Mapping {
    int error;
    ErrorCode code;
};

// The one place errno values become codes; the first value of a code is the one ErrorOf reports.
constexpr Mapping kMappings[] = {
    {EEXIST, ErrorCode::Exists},
    {ENOENT, ErrorCode::NotFound},
    {ENOSPC, ErrorCode::NoSpace},
    {EDQUOT, ErrorCode::QuotaExceeded},
    {EROFS, ErrorCode::ReadOnly},
    {ENAMETOOLONG, ErrorCode::NameTooLong},
    {EACCES, ErrorCode::AccessDenied},
    {EPERM, ErrorCode::NotPermitted},
    {ENOTDIR, ErrorCode::NotAFolder},
    {EISDIR, ErrorCode::IsAFolder},
    {ELOOP, ErrorCode::LinkLoop},
    {EMFILE, ErrorCode::TooManyOpenFiles},
    {ENFILE, ErrorCode::TooManyOpenFiles},
    {ENOMEM, ErrorCode::OutOfMemory},
    {EINTR, ErrorCode::Interrupted},
    {EIO, ErrorCode::DeviceError},
    {EFBIG, ErrorCode::FileTooLarge},
    {EBUSY, ErrorCode::Busy},
    {ETXTBSY, ErrorCode::Busy},
    {ENOTEMPTY, ErrorCode::NotEmpty},
    {EOPNOTSUPP, ErrorCode::NotSupported},
};

thread_local Error t_lastError;

} // namespace

Error ErrorFromErrno(int error)
{
    // An errno without a row stays Other but still carries its own system text.
    ErrorCode code = ErrorCode::Other;
    for (const Mapping& mapping : kMappings)
        if (mapping.error == error) {
            code = mapping.code;
            break;
        }
    return {code, std::strerror(error)};
}

Error ErrorOf(ErrorCode code)
{
    for (const Mapping& mapping : kMappings)
        if (mapping.code == code) return {code, std::strerror(mapping.error)};
    return RefusalOf(code);
}

const Error& LastError()
{
    return t_lastError;
}

ErrorCode ErrorCodeOfText(std::string_view text)
{
    // Several rows can share a code: ETXTBSY's text comes back as Busy, while ErrorOf(Busy) gives
    // EBUSY's text, so a round trip may change the wording.
    for (const Mapping& mapping : kMappings)
        if (text == std::strerror(mapping.error)) return mapping.code;
    return RefusalCodeOfText(text);
}

const Error& RecordErrno(int error)
{
    return RecordError(ErrorFromErrno(error));
}

const Error& RecordError(Error error)
{
    t_lastError = std::move(error);
    // The reference is to this thread's slot, so the next recorded error overwrites what it shows.
    return t_lastError;
}

} // namespace zubri::platform
