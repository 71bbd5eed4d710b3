#include "tickprobe/refresh_delay.hpp"

#include "tickprobe/texts.hpp"

namespace tickprobe {

namespace {

bool bit_set(std::uint8_t port_byte) {
  return (port_byte & kRefreshBit) != 0;
}

// Reads the port until bit 4 leaves `level`, adding 1 to i for every read that still found
// it there. False when the bit stood still for kStillLimitMs.
bool count_while(TogglePort &port, bool level, std::uint32_t &i) {
  std::uint32_t still_reads = 0;
  std::int64_t still_since = 0;
  while (bit_set(port.read_port()) == level) {
    ++i;
    if (++still_reads % kReadsPerClockLook != 0)
      continue;
    const std::int64_t now = port.monotonic_ms();
    if (still_reads == kReadsPerClockLook)
      still_since = now;
    else if (now - still_since >= kStillLimitMs)
      return false;
  }
  return true;
}

} // namespace

Delay wait_toggle_periods(std::int16_t msec, TogglePort &port, std::FILE *out) {
  // The counter wraps as the 32-bit register would; it is shown as a signed value.
  std::uint32_t i = 0;
  // msec is 16-bit, so the product stays well inside 32 bits.
  std::int32_t tick = std::int32_t{msec} * kPeriodsPerSecond / 1000;
  // A negative tick would otherwise run down through the whole 32-bit range.
  while (tick > 0) {
    if (!count_while(port, true, i) || !count_while(port, false, i))
      return Delay::toggle_still;
    ++i;
    --tick;
  }
  std::fprintf(out, kText.i_time, static_cast<std::int32_t>(i));
  return Delay::done;
}

} // namespace tickprobe
