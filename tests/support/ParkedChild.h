// A job run in a child process until it reaches a point of the test's choosing, where it stays until
// the test interrupts it: for what an interrupted program leaves behind.
#pragma once

#include <functional>
#include <sys/types.h>

namespace zubri::testing {

class ParkedChild {
public:
    // Forks. The child runs job(park) and exits with status 3 if the job returns; park() tells the
    // parent the child has arrived, then waits for a signal. The parent returns once the child has
    // parked, or has ended without parking (Parked() is false then).
    explicit ParkedChild(const std::function<void(const std::function<void()>& park)>& job);
    ~ParkedChild();
    ParkedChild(const ParkedChild&) = delete;
    ParkedChild& operator=(const ParkedChild&) = delete;

    bool Parked() const { return parked_; }
    // Sends the signal and reaps the child; its wait status.
    int Interrupt(int signal);

private:
    pid_t pid_ = -1;
    bool parked_ = false;
};

} // namespace zubri::testing
