/*
 * Turns timestamped byte counts into a speed over a sliding window and a time left, and formats
 * both as text. Start must come before Update: it drops the last run's samples and sets the
 * zero-byte sample the first speeds are measured from.
 */
#include "packer/ProgressEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zubri {

void ProgressEstimate::Start(Clock::time_point now)
{
    start_ = now;
    samples_.clear();
    samples_.push_back({now, 0});
    total_ = 0;
}

void ProgressEstimate::Update(uint64_t done, uint64_t total, Clock::time_point now)
{
    total_ = total;
    samples_.push_back({now, done});
    // Keep one sample at or beyond the window's start, so the speed always spans the whole window.
    while (samples_.size() > 2 && now - samples_[1].at >= kSpeedWindow) samples_.pop_front();
}

std::optional<double> ProgressEstimate::BytesPerSecond() const
{
    if (samples_.size() < 2) return std::nullopt;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    // A span under one second gives no speed, so the division never meets zero; a falling count is
    // refused because the unsigned difference would wrap.
    if (seconds < 1.0 || last.done < first.done) return std::nullopt;
    return static_cast<double>(last.done - first.done) / seconds;
}

std::optional<double> ProgressEstimate::SecondsLeft() const
{
    if (samples_.empty() || samples_.back().at - start_ < kFirstEstimate) return std::nullopt;
    const auto speed = BytesPerSecond();
    const uint64_t done = samples_.back().done;
    // With done at or past the total, the unsigned subtraction below would wrap; a total still at
    // 0 is refused too.
    if (!speed || *speed <= 0 || done >= total_) return std::nullopt;
    return static_cast<double>(total_ - done) / *speed;
}

std::string FormatRate(double bytesPerSecond, const char* const (&units)[4])
{
    int unit = 0;
    // 1536 becomes 1.5 in the second unit; the last unit has no upper limit.
    while (bytesPerSecond >= 1024 && unit < 3) {
        bytesPerSecond /= 1024;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", bytesPerSecond, units[unit]);
    return text;
}

std::string FormatDuration(double seconds)
{
    // Rounds up, so 0.2 seconds reads 0:01, and 3725 reads 1:02:05.
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace zubri
