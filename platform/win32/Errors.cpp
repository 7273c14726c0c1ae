/*
 * Turns Win32 error numbers, and NTSTATUS values by way of them, into an ErrorCode with the
 * system's message, and keeps the last recorded Error of each thread. One table serves all
 * directions: number to code, code to number, and message text back to code. Codes and texts
 * without a row go to the refusal functions instead. A failing call records its error here, and
 * its caller reads it with LastError on the same thread.
 */
#include "platform/SideSupport.h"
#include "platform/win32/Native.h"

#include <winternl.h>

namespace zubri::platform {
namespace {

struct Mapping {
    DWORD error;
    ErrorCode code;
};

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The one place Win32 error values become codes; the first value of a code is the one ErrorOf reports.
constexpr Mapping kMappings[] = {
    {ERROR_FILE_EXISTS, ErrorCode::Exists},
    {ERROR_ALREADY_EXISTS, ErrorCode::Exists},
    {ERROR_FILE_NOT_FOUND, ErrorCode::NotFound},
    {ERROR_PATH_NOT_FOUND, ErrorCode::NotFound},
    {ERROR_INVALID_DRIVE, ErrorCode::NotFound},
    {ERROR_BAD_NETPATH, ErrorCode::NotFound},
    {ERROR_DISK_FULL, ErrorCode::NoSpace},
    {ERROR_HANDLE_DISK_FULL, ErrorCode::NoSpace},
    {kErrorDiskQuotaExceeded, ErrorCode::QuotaExceeded},
    {ERROR_WRITE_PROTECT, ErrorCode::ReadOnly},
    {ERROR_FILENAME_EXCED_RANGE, ErrorCode::NameTooLong},
    {ERROR_ACCESS_DENIED, ErrorCode::AccessDenied},
    {ERROR_PRIVILEGE_NOT_HELD, ErrorCode::NotPermitted},
    {ERROR_DIRECTORY, ErrorCode::NotAFolder},
    {ERROR_CANT_RESOLVE_FILENAME, ErrorCode::LinkLoop},
    {ERROR_TOO_MANY_OPEN_FILES, ErrorCode::TooManyOpenFiles},
    {ERROR_NOT_ENOUGH_MEMORY, ErrorCode::OutOfMemory},
    {ERROR_OUTOFMEMORY, ErrorCode::OutOfMemory},
    {ERROR_OPERATION_ABORTED, ErrorCode::Interrupted},
    {ERROR_IO_DEVICE, ErrorCode::DeviceError},
    {ERROR_CRC, ErrorCode::DeviceError},
    {ERROR_READ_FAULT, ErrorCode::DeviceError},
    {ERROR_WRITE_FAULT, ErrorCode::DeviceError},
    {ERROR_FILE_TOO_LARGE, ErrorCode::FileTooLarge},
    {ERROR_SHARING_VIOLATION, ErrorCode::Busy},
    {ERROR_LOCK_VIOLATION, ErrorCode::Busy},
    {ERROR_BUSY, ErrorCode::Busy},
    {ERROR_DIR_NOT_EMPTY, ErrorCode::NotEmpty},
    {ERROR_NOT_SUPPORTED, ErrorCode::NotSupported},
    {ERROR_INVALID_FUNCTION, ErrorCode::NotSupported},
    {ERROR_INVALID_NAME, ErrorCode::InvalidName},
};

// The system's words for the error, without the closing period and line break.
std::string SystemText(DWORD error)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast of a pointer to the pointer; LocalFree must release it. IGNORE_INSERTS leaves
    // placeholders such as %1 alone, as no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? Utf8(std::wstring_view(buffer, length)) : "error " + std::to_string(error);
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Success does not clear it, so it means something only right after a call that reported failure.
thread_local Error t_lastError;

} // namespace

Error ErrorFromWin32(DWORD error)
{
    ErrorCode code = ErrorCode::Other;
    for (const Mapping& mapping : kMappings)
        if (mapping.error == error) {
            code = mapping.code;
            break;
        }
    // A number without a row becomes Other but still carries the system's own text.
    return {code, SystemText(error)};
}

Error ErrorFromNtStatus(LONG status)
{
    // A status with no Win32 counterpart comes back as ERROR_MR_MID_NOT_FOUND, which has no row
    // and so ends as Other.
    return ErrorFromWin32(::RtlNtStatusToDosError(status));
}

Error ErrorOf(ErrorCode code)
{
    // For Exists this finds ERROR_FILE_EXISTS, not ERROR_ALREADY_EXISTS, because its row comes
    // first.
    for (const Mapping& mapping : kMappings)
        if (mapping.code == code) return {code, SystemText(mapping.error)};
    return RefusalOf(code);
}

const Error& LastError()
{
    return t_lastError;
}

ErrorCode ErrorCodeOfText(std::string_view text)
{
    // Formats the message of one row after another until one is equal, so the text must have been
    // made in the same system language and trimmed as SystemText does it.
    for (const Mapping& mapping : kMappings)
        if (text == SystemText(mapping.error)) return mapping.code;
    return RefusalCodeOfText(text);
}

const Error& RecordWin32(DWORD error)
{
    return RecordError(ErrorFromWin32(error));
}

// The returned reference is to the thread's one slot: the next error recorded on this thread
// changes what it shows.
const Error& RecordError(Error error)
{
    t_lastError = std::move(error);
    return t_lastError;
}

} // namespace zubri::platform
