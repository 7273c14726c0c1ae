// Named temporary files that an interrupting signal (Ctrl+C, termination, hang-up) removes before the
// process ends. Only files that must carry a name while they are written are listed: on file systems
// that cannot create a file without one (NewFile lists them itself).
#pragma once

namespace zubri::platform {

// Installs the handlers (a signal that was ignored when the process started stays ignored). After
// the removal the signal's default action ends the process, so its exit status still tells it.
void RemoveTemporariesOnInterrupt();

} // namespace zubri::platform
