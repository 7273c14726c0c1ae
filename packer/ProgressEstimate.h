// Speed and time left of a packing job, from the bytes-done reports the engine makes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace zubri {

class ProgressEstimate {
public:
    using Clock = std::chrono::steady_clock;

    // A job starts: forgets everything of the last one.
    void Start(Clock::time_point now);
    void Update(uint64_t done, uint64_t total, Clock::time_point now);

    // Bytes per second over the last few seconds, once a second of reports has been seen.
    std::optional<double> BytesPerSecond() const;
    // Seconds until the total is reached at that speed, once the job has run long enough for the
    // speed to mean something; nothing before.
    std::optional<double> SecondsLeft() const;

    // How far back the speed looks, and how long a job runs before a time left is given.
    static constexpr std::chrono::seconds kSpeedWindow{5};
    static constexpr std::chrono::seconds kFirstEstimate{2};

private:
    struct Sample {
        Clock::time_point at;
        uint64_t done;
    };
    Clock::time_point start_{};
    std::deque<Sample> samples_;
    uint64_t total_ = 0;
};

// "3.2 MB/s"-style rates with the given unit names for B, K, M and G per second (1024 steps).
std::string FormatRate(double bytesPerSecond, const char* const (&units)[4]);
// "0:42", "12:05", "1:02:03".
std::string FormatDuration(double seconds);

} // namespace zubri
