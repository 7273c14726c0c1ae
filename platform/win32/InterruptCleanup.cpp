// Ctrl+C, Ctrl+Break and closing the console on Windows.
#include "platform/InterruptCleanup.h"

#include "platform/win32/Native.h"

namespace zubri::platform {
namespace {

// Files being written are delete-pending until named (SafeFolder.cpp) and temporary files are deleted
// on close, so ending the process removes them: the system closes every handle. The process ends with
// the status Windows gives an interrupted console program, so the caller can tell.
BOOL WINAPI EndOnInterrupt(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

void RemoveTemporariesOnInterrupt()
{
    ::SetConsoleCtrlHandler(&EndOnInterrupt, TRUE);
}

} // namespace zubri::platform
