// The refresh-toggle delay: it waits by counting full periods of bit 4 of the PC's system
// control port (port 0x61), 32768 periods to the second, and reports how often it polled.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tickprobe {

inline constexpr std::uint8_t kRefreshBit = 0x10;
inline constexpr std::int32_t kPeriodsPerSecond = 32768;
// While the bit holds still the clock is looked at once per this many reads: far more reads
// than any machine makes in one half period of a working toggle, so the poll loop of a
// working toggle never reads the clock at all.
inline constexpr std::uint32_t kReadsPerClockLook = 65536;
// A toggle that holds still this long has stopped, and the delay could never end.
inline constexpr std::int64_t kStillLimitMs = 1000;

// What the delay polls: the port byte, and a monotonic clock in milliseconds for the rare
// looks while the bit stands still.
struct TogglePort {
  virtual ~TogglePort() = default;
  virtual std::uint8_t read_port() = 0;
  virtual std::int64_t monotonic_ms() = 0;
};

enum class Delay { done, toggle_still };

// Waits msec * 32768 / 1000 toggle periods, each from one clear-to-set change of bit 4 to the
// next, then prints "I Time =" and the poll counter to out. A negative msec waits nothing.
// When the toggle stands still for kStillLimitMs the wait gives up and prints nothing.
Delay wait_toggle_periods(std::int16_t msec, TogglePort &port, std::FILE *out);

} // namespace tickprobe
