/*
 * Checks two pure steps of tickprobe without running it: cutting clock seconds to a signed 16-bit
 * value, and printing the report, which a Capture collects for comparison as one whole text.
 */
#include "capture.hpp"
#include "tickprobe/timing_report.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace tickprobe;

// In the last case the low half 0xA1C0 is 41408, and 41408 - 65536 = -24128.
TEST(Clock, LowSixteenBitsAsSigned) {
  const struct {
    std::time_t seconds;
    std::int16_t low;
  } cases[] = {
      {0, 0},      {32767, 32767}, {32768, -32768},
      {65535, -1}, {65536, 0},     {1'766'040'000, -24128}, // 0x6943A1C0
  };
  for (const auto &c : cases)
    EXPECT_EQ(clock_low16(c.seconds), c.low) << c.seconds;
}

TEST(Report, LinesAndWrappingDifference) {
  // The printed difference wraps too: -32765 - 32765 = -65530, and adding 65536 gives 6.
  const struct {
    std::int16_t st, et;
    const char *times;
  } cases[] = {
      {100, 110, " Start time :100\n End   time :110\n P     time:10\n"},
      {32765, -32765, " Start time :32765\n End   time :-32765\n P     time:6\n"},
      {32767, -32768, " Start time :32767\n End   time :-32768\n P     time:1\n"},
      {-3, 7, " Start time :-3\n End   time :7\n P     time:10\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.times);
    Capture out;
    print_report(out.stream(), c.st, c.et);
    EXPECT_EQ(out.text(), std::string(c.times) + " *Tell me,please!!!! <<I time>>\n");
  }
}
