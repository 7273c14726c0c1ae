// A one-line progress display on stderr: bar, percentage, speed, time left and the current item.
// Shown only when stderr is a terminal; otherwise every call does nothing.
#pragma once

#include "packer/ProgressEstimate.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace zubri::cli {

class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar();

    void SetItem(const std::string& item);
    void Update(uint64_t done, uint64_t total);
    // Clears the line so that messages can follow.
    void Finish();

private:
    void Draw(bool force);

    bool enabled_;
    bool drawn_ = false;
    std::string item_;
    uint64_t done_ = 0;
    uint64_t total_ = 0;
    bool reported_ = false;   // Update has been called
    int percent_ = 0;   // never goes back
    ProgressEstimate estimate_;
    std::chrono::steady_clock::time_point lastDraw_;
};

} // namespace zubri::cli
