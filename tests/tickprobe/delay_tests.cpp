#include "capture.hpp"
#include "tickprobe/host_toggle.hpp"
#include "tickprobe/refresh_delay.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace tickprobe;

namespace {

// Bit 4 as a function of the read's number (0 for the first read).
using Wave = bool (*)(std::uint64_t read);

bool set_first(std::uint64_t n) {
  return n % 2 == 0;
}
bool clear_first(std::uint64_t n) {
  return n % 2 == 1;
}
bool runs_of_five(std::uint64_t n) {
  return n / 5 % 2 == 0;
}
bool always_set(std::uint64_t) {
  return true;
}
bool always_clear(std::uint64_t) {
  return false;
}
bool set_after_toggling(std::uint64_t n) {
  return n < 200 ? set_first(n) : true;
}
bool clear_after_toggling(std::uint64_t n) {
  return n < 200 ? set_first(n) : false;
}
bool still_set_then_toggling(std::uint64_t n) {
  return n < 300000 || clear_first(n);
}

// Plays a wave on bit 4 with every other bit set, which the delay must not look at. Its
// clock moves on by ms_per_look at each look.
class ScriptedPort final : public TogglePort {
public:
  explicit ScriptedPort(Wave wave, std::int64_t ms_per_look = 0)
      : wave_(wave), ms_per_look_(ms_per_look) {}
  std::uint8_t read_port() override { return wave_(reads++) ? 0xFF : 0xEF; }
  std::int64_t monotonic_ms() override { return static_cast<std::int64_t>(++looks) * ms_per_look_; }

  std::uint64_t reads = 0;
  std::uint64_t looks = 0;

private:
  Wave wave_;
  std::int64_t ms_per_look_;
};

struct CountCase {
  const char *what;
  std::int16_t msec;
  Wave wave;
  std::uint64_t reads;
  const char *printed; // the counter: reads less one a pass
};

} // namespace

TEST(ToggleDelay, CountsPassesAndReads) {
  const CountCase cases[] = {
      {"no delay, no read", 0, set_first, 0, "I Time =0\n"},
      {"a negative delay waits nothing", -1, set_first, 0, "I Time =0\n"},
      {"the lowest delay waits nothing", -32768, set_first, 0, "I Time =0\n"},
      {"1 ms: 32 passes of two reads", 1, clear_first, 64, "I Time =32\n"},
      {"1 ms from a set bit: the first pass reads three times", 1, set_first, 65, "I Time =33\n"},
      {"every read counted in long halves", 1, runs_of_five, 11 + 31 * 10, "I Time =289\n"},
      {"10000 ms: 327680 passes", 10000, clear_first, 2 * 327680, "I Time =327680\n"},
      {"32767 ms: 1073709 passes, no overflow", 32767, clear_first, 2 * 1073709,
       "I Time =1073709\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPort port(c.wave, 100);
    Capture out;
    EXPECT_EQ(wait_toggle_periods(c.msec, port, out.stream()), Delay::done);
    EXPECT_EQ(port.reads, c.reads);
    EXPECT_EQ(out.text(), c.printed);
    // A working toggle is never slowed by a look at the clock.
    EXPECT_EQ(port.looks, 0u);
  }
}

TEST(ToggleDelay, StillnessUnderASecondIsWaitedOut) {
  // Bit 4 stays set for 300000 reads (four looks, 300 ms apart from the first) and then
  // toggles on every read.
  ScriptedPort port(still_set_then_toggling, 100);
  Capture out;
  EXPECT_EQ(wait_toggle_periods(1, port, out.stream()), Delay::done);
  EXPECT_EQ(port.looks, 4u);
  EXPECT_EQ(port.reads, 300002u + 31 * 2);
  EXPECT_EQ(out.text(), "I Time =300032\n");
}

TEST(ToggleDelay, StillToggleEndsTheWaitAfterASecond) {
  const struct {
    const char *what;
    Wave wave;
  } cases[] = {
      {"set from the start", always_set},
      {"clear from the start", always_clear},
      {"stops set", set_after_toggling},
      {"stops clear", clear_after_toggling},
  };
  constexpr std::int64_t kMsPerLook = 250;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPort port(c.wave, kMsPerLook);
    Capture out;
    EXPECT_EQ(wait_toggle_periods(10, port, out.stream()), Delay::toggle_still);
    EXPECT_EQ(out.text(), "");
    // The first look marks the stillness; it ends once a second has gone by after it.
    EXPECT_EQ(port.looks, 1 + kStillLimitMs / kMsPerLook);
    EXPECT_GE(port.reads, port.looks * kReadsPerClockLook);
  }
}

TEST(PortProbe, TakesOnlyAPortWhoseBitMoves) {
  const struct {
    const char *what;
    Wave wave;
    bool moves;
  } cases[] = {
      {"toggling", set_first, true},
      {"toggling every fifth read", runs_of_five, true},
      {"set", always_set, false},
      {"clear", always_clear, false},
      {"still through the whole probe", still_set_then_toggling, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPort port(c.wave, 1);
    EXPECT_EQ(bit_changes(port, 50), c.moves);
    EXPECT_LE(port.looks, 51u);
  }
}

TEST(StandIn, BitFourFlipsEvery18TimerTicks) {
  const struct {
    std::int64_t sec, nsec;
    std::uint8_t byte;
  } cases[] = {
      {0, 0, 0},
      {0, 15085, 0}, // 17.99 ticks
      {0, 15086, kRefreshBit},
      {0, 30171, kRefreshBit},
      {0, 30172, 0}, // 36 ticks: a full period
      {1, 0, kRefreshBit},
      {1000000, 0, 0},
      {4000000000, 0, kRefreshBit}, // far beyond any uptime, still no overflow
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.sec) + " s " + std::to_string(c.nsec) + " ns");
    EXPECT_EQ(stand_in_byte(c.sec, c.nsec), c.byte);
  }
}

namespace {

// The stand-in on a simulated clock that moves on 3 us with every read.
class SimulatedStandIn final : public TogglePort {
public:
  std::uint8_t read_port() override {
    const std::uint8_t byte = stand_in_byte(ns / 1'000'000'000, ns % 1'000'000'000);
    ns += 3000;
    return byte;
  }
  std::int64_t monotonic_ms() override { return ns / 1'000'000; }

  std::int64_t ns = 0;
};

} // namespace

TEST(StandIn, TenSecondDelayTakesAbout9Point9Seconds) {
  SimulatedStandIn port;
  Capture out;
  ASSERT_EQ(wait_toggle_periods(10000, port, out.stream()), Delay::done);
  // Half a period to the first clear-to-set change, then 327679 periods of 36/1193182 s;
  // the read that sees the last change comes at most one step late.
  constexpr std::int64_t kLastChangeNs = 9'886'557'122;
  EXPECT_GE(port.ns, kLastChangeNs);
  EXPECT_LE(port.ns, kLastChangeNs + 2 * 3000);
}
