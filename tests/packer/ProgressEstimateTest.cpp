// Speed and time left from the bytes-done reports.
#include "packer/ProgressEstimate.h"

#include <gtest/gtest.h>

namespace zubri {
namespace {

using namespace std::chrono_literals;

TEST(ProgressEstimate, TimeLeftOnlyOnceItCanBeEstimatedThenFromTheRecentSpeed)
{
    // Every call is handed its time, so the test runs on made-up moments and never has to sleep.
    const auto t0 = ProgressEstimate::Clock::time_point{} + 100s;
    ProgressEstimate estimate;
    estimate.Start(t0);
    estimate.Update(1000, 100000, t0 + 500ms);
    EXPECT_FALSE(estimate.BytesPerSecond()) << "half a second says nothing yet";
    EXPECT_FALSE(estimate.SecondsLeft());

    // The speed is counted from Start: 1500 bytes in 1.5 s are 1000 B/s. Counted from the first
    // update it would be 500.
    estimate.Update(1500, 100000, t0 + 1500ms);
    ASSERT_TRUE(estimate.BytesPerSecond());
    EXPECT_DOUBLE_EQ(*estimate.BytesPerSecond(), 1000.0);
    EXPECT_FALSE(estimate.SecondsLeft()) << "too early for a time left";

    estimate.Update(2000, 100000, t0 + 2s);
    ASSERT_TRUE(estimate.SecondsLeft());
    // 98000 bytes are left at 1000 B/s.
    EXPECT_DOUBLE_EQ(*estimate.SecondsLeft(), 98.0);

    // The speed follows the last few seconds, not the whole job.
    for (int s = 3; s <= 20; ++s) estimate.Update(2000 + (s - 2) * 5000, 200000, t0 + std::chrono::seconds(s));
    // The loop ends at 92000 bytes after 20 s. The average over the whole job would be 4600 B/s,
    // so 5000 shows that the slow start has dropped out.
    EXPECT_DOUBLE_EQ(*estimate.BytesPerSecond(), 5000.0);
    EXPECT_DOUBLE_EQ(*estimate.SecondsLeft(), (200000.0 - 92000.0) / 5000.0);

    estimate.Update(200000, 200000, t0 + 30s);
    EXPECT_FALSE(estimate.SecondsLeft()) << "nothing left at the total";

    estimate.Start(t0 + 40s);   // the next job forgets the last one
    EXPECT_FALSE(estimate.BytesPerSecond());
}

TEST(ProgressEstimate, Formats)
{
    static const char* const units[4] = {"B/s", "KB/s", "MB/s", "GB/s"};
    EXPECT_EQ(FormatRate(512, units), "512.0 B/s");
    EXPECT_EQ(FormatRate(3.5 * 1024 * 1024, units), "3.5 MB/s");
    // A fraction of a second is rounded up, so time that is left never shows as 0:00 here. Hours
    // appear only when needed: 3723 s is 3600 + 2 * 60 + 3.
    EXPECT_EQ(FormatDuration(0.2), "0:01");
    EXPECT_EQ(FormatDuration(42), "0:42");
    EXPECT_EQ(FormatDuration(725), "12:05");
    EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

} // namespace
} // namespace zubri
