#include "cli/ProgressBar.h"

#include "unpacker/EntryPath.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zubri::cli {
namespace {

int TerminalWidth()
{
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
    return 80;
}

std::string FormatRate(double bytesPerSecond)
{
    const char* units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    int unit = 0;
    while (bytesPerSecond >= 1024 && unit < 3) {
        bytesPerSecond /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", bytesPerSecond, units[unit]);
    return text;
}

} // namespace

ProgressBar::ProgressBar()
    : enabled_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()), lastDraw_(start_)
{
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
    Draw(false);
}

void ProgressBar::Draw(bool force)
{
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    drawn_ = true;

    const int percent = total_ == 0 ? 100 : static_cast<int>(std::min<uint64_t>(100, done_ * 100 / total_));
    const int barWidth = 24;
    const int filled = percent * barWidth / 100;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string rate = seconds > 0 ? FormatRate(done_ / seconds) : "";

    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] ";
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%3d%%  %s  ", percent, rate.c_str());
    line += numbers;
    const size_t room = static_cast<size_t>(TerminalWidth() - 1);
    std::string item = item_;
    if (line.size() + item.size() > room && room > line.size() + 3)
        item = "..." + item.substr(item.size() - (room - line.size() - 3));
    line += item;
    if (line.size() > room) line.resize(room);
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
