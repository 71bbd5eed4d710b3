// The refresh toggle on this host: port 0x61 itself where the process may read it and its
// bit 4 changes, or else a stand-in that flips bit 4 by the monotonic clock at the PC's
// refresh rate, so that the ten-second delay still takes about as long as on the hardware.
#pragma once

#include "tickprobe/refresh_delay.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace tickprobe {

inline constexpr unsigned kSystemControlPort = 0x61;
// The refresh request comes every 18 ticks of the PC's 1193182 Hz timer clock; bit 4 flips
// with each, so a full period of the toggle is 36 ticks (about 30.17 us).
inline constexpr std::int64_t kTimerHz = 1193182;
inline constexpr std::int64_t kTimerTicksPerFlip = 18;
// How long the real port is watched for a change before it is taken as dead.
inline constexpr std::int64_t kPortProbeMs = 50;

struct HostToggle {
  std::unique_ptr<TogglePort> port;
  std::string stand_in_reason; // empty when the real port is read
};

HostToggle open_host_toggle();

// The stand-in's port byte at a monotonic time: bit 4 is the parity of the refresh requests
// that have come since the clock's zero.
std::uint8_t stand_in_byte(std::int64_t sec, std::int64_t nsec);

// Whether bit 4 of port changes within the given time. Some machines (virtual ones above
// all) grant port 0x61 but never move the bit; the delay would then end only by its
// still-toggle guard, so such a port is not used.
bool bit_changes(TogglePort &port, std::int64_t within_ms);

std::int64_t monotonic_ms();

} // namespace tickprobe
