/*
 * Chooses which port the delay will poll and supplies both kinds. open_host_toggle asks the host
 * for access, then has bit_changes watch the bit; a setback at either step ends in stand_in, which
 * pairs the clock-driven port with the reason for the caller to print. Both ports take their
 * milliseconds from the same steady clock, so a change of the calendar time disturbs neither.
 */
#include "tickprobe/host_toggle.hpp"

#include "tickprobe/texts.hpp"

#include "host/port_io.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tickprobe {

namespace {

std::chrono::nanoseconds monotonic_now() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

class StandInPort final : public TogglePort {
public:
  std::uint8_t read_port() override {
    const std::int64_t ns = monotonic_now().count();
    return stand_in_byte(ns / 1'000'000'000, ns % 1'000'000'000);
  }
  std::int64_t monotonic_ms() override { return tickprobe::monotonic_ms(); }
};

HostToggle stand_in(std::string reason) {
  return {std::make_unique<StandInPort>(), std::move(reason)};
}

// Reads the real port; the access that was granted is given back when it goes.
class SystemPort final : public TogglePort {
public:
  ~SystemPort() override { host::close_port(kSystemControlPort); }
  std::uint8_t read_port() override { return host::read_port(kSystemControlPort); }
  std::int64_t monotonic_ms() override { return tickprobe::monotonic_ms(); }
};

std::string no_access_reason(int err) {
  char line[160];
  std::snprintf(line, sizeof line, kText.no_access, std::strerror(err));
  return line;
}

} // namespace

std::uint8_t stand_in_byte(std::int64_t sec, std::int64_t nsec) {
  // Split so that no product leaves 64 bits: whole seconds give whole timer ticks.
  const std::int64_t ticks = sec * kTimerHz + nsec * kTimerHz / 1'000'000'000;
  // At 20000 ns, 23 ticks have passed and 23 / 18 = 1 is odd, so the bit is set; at 40000 ns, 47
  // ticks give 2 and it is clear.
  return (ticks / kTimerTicksPerFlip) % 2 != 0 ? kRefreshBit : 0;
}

bool bit_changes(TogglePort &port, std::int64_t within_ms) {
  const std::uint8_t first = port.read_port() & kRefreshBit;
  const std::int64_t until = port.monotonic_ms() + within_ms;
  // Polls without sleeping, since a sleep could step over flips; a within_ms of 0 gives false.
  while (port.monotonic_ms() < until)
    if ((port.read_port() & kRefreshBit) != first)
      return true;
  return false;
}

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_now()).count();
}

HostToggle open_host_toggle() {
  switch (host::open_port(kSystemControlPort)) {
  case host::PortAccess::absent:
    return stand_in(kText.no_port);
  case host::PortAccess::refused:
    // errno is taken at once, before another library call can overwrite it.
    return stand_in(no_access_reason(errno));
  case host::PortAccess::granted:
    break;
  }
  // Made only once access is granted, because its destructor closes the port, also when the probe
  // below rejects it.
  auto port = std::make_unique<SystemPort>();
  if (!bit_changes(*port, kPortProbeMs))
    return stand_in(kText.port_still);
  return {std::move(port), {}};
}

} // namespace tickprobe
