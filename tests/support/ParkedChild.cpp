/*
 * Forks a child that reports reaching its parking point by writing one byte to a pipe, then sleeps
 * until a signal ends it.
 */
#include "tests/support/ParkedChild.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace zubri::testing {

ParkedChild::ParkedChild(const std::function<void(const std::function<void()>& park)>& job)
{
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        job([&] {
            if (::write(ready[1], "x", 1) != 1) ::_exit(4);
            for (;;) ::pause();
        });
        ::_exit(3);
    }
    ::close(ready[1]);
    char byte = 0;
    // If the child ends without parking, its end of the pipe closes and read returns 0 instead of
    // blocking.
    parked_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

ParkedChild::~ParkedChild()
{
    if (pid_ > 0) Interrupt(SIGKILL);
}

int ParkedChild::Interrupt(int signal)
{
    int status = 0;
    if (pid_ <= 0) return status;
    ::kill(pid_, signal);
    ::waitpid(pid_, &status, 0);
    // Forgetting the reaped process keeps a later call or the destructor from signalling an ID the
    // system may have reused.
    pid_ = -1;
    return status;
}

} // namespace zubri::testing
