/*
 * Keeps a one-line progress display on stderr that is repainted in place. SetItem and Update store
 * what they are given and then ask Draw to repaint; Draw skips a repaint that comes within 100 ms
 * of the last one, so a stored value may only show up with a later call. Finish erases the line
 * and resets drawn_, which lets the next Draw paint at once. Other text for stderr should wait
 * until Finish has run.
 */
#include "cli/ProgressBar.h"

#include "platform/Platform.h"
#include "unpacker/EntryPath.h"

#include <algorithm>
#include <cstdio>

namespace zubri::cli {
namespace {

int TerminalWidth()
{
    const std::optional<int> columns = platform::StandardErrorColumns();
    // An unknown width, or one of 20 columns or less, counts as 80, so the room computed in Draw
    // is at least 20.
    return columns && *columns > 20 ? *columns : 80;
}

} // namespace

ProgressBar::ProgressBar() : enabled_(platform::StandardErrorIsTerminal()), lastDraw_(std::chrono::steady_clock::now())
{
    // Done in the body because lastDraw_ is declared after estimate_ and is initialized later.
    estimate_.Start(lastDraw_);
}

ProgressBar::~ProgressBar()
{
    Finish();
}

void ProgressBar::SetItem(const std::string& item)
{
    item_ = EscapeControlCharacters(item);   // names come from archives and file systems
    Draw(false);
}

void ProgressBar::Update(uint64_t done, uint64_t total)
{
    done_ = done;
    total_ = total;
    reported_ = true;
    estimate_.Update(done, total, std::chrono::steady_clock::now());
    Draw(false);
}

void ProgressBar::Draw(bool force)
{
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    drawn_ = true;

    // Before the first report the total is not known yet: 0%, not the 100% of an empty job.
    const int reported = total_ == 0 ? (reported_ ? 100 : 0) : static_cast<int>(std::min<uint64_t>(100, done_ * 100 / total_));
    // A total that grows would lower the percentage; the maximum holds the bar where it was.
    percent_ = std::max(percent_, reported);
    const int barWidth = 24;
    // 50% fills 12 of the 24 cells and 37% fills 8. The percentage stays within 0 to 100, so
    // neither string length below can go negative.
    const int filled = percent_ * barWidth / 100;
    static const char* const kRateUnits[4] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    const auto speed = estimate_.BytesPerSecond();
    const auto secondsLeft = estimate_.SecondsLeft();

    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] ";
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%3d%%  ", percent_);
    line += numbers;
    if (speed) line += FormatRate(*speed, kRateUnits) + "  ";
    if (secondsLeft) line += FormatDuration(*secondsLeft) + " left  ";
    // One column stays free so that the cursor does not wrap, which would leave "\r" on the wrong
    // row.
    const size_t room = static_cast<size_t>(TerminalWidth() - 1);
    std::string item = item_;
    // Keeps the end of a long item: with room 79 and 50 already used, "..." and the last 26 bytes
    // fill the line exactly.
    if (line.size() + item.size() > room && room > line.size() + 3)
        item = "..." + item.substr(item.size() - (room - line.size() - 3));
    line += item;
    if (line.size() > room) line.resize(room);
    // The erase sequence removes what a longer previous line left on the right.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

void ProgressBar::Finish()
{
    if (!enabled_ || !drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace zubri::cli
