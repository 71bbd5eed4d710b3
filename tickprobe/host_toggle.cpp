#include "tickprobe/host_toggle.hpp"

#include "tickprobe/texts.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <time.h>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define TICKPROBE_PORT_IO 1
#endif

namespace tickprobe {

namespace {

timespec monotonic_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

class StandInPort final : public TogglePort {
public:
  std::uint8_t read_port() override {
    const timespec t = monotonic_now();
    return stand_in_byte(t.tv_sec, t.tv_nsec);
  }
  std::int64_t monotonic_ms() override { return tickprobe::monotonic_ms(); }
};

HostToggle stand_in(std::string reason) {
  return {std::make_unique<StandInPort>(), std::move(reason)};
}

#ifdef TICKPROBE_PORT_IO
// Reads the real port; the access that ioperm granted is given back when it goes.
class SystemPort final : public TogglePort {
public:
  ~SystemPort() override { ioperm(kSystemControlPort, 1, 0); }
  std::uint8_t read_port() override { return inb(kSystemControlPort); }
  std::int64_t monotonic_ms() override { return tickprobe::monotonic_ms(); }
};

std::string no_access_reason(int err) {
  char line[160];
  std::snprintf(line, sizeof line, kText.no_access, std::strerror(err));
  return line;
}
#endif

} // namespace

std::uint8_t stand_in_byte(std::int64_t sec, std::int64_t nsec) {
  // Split so that no product leaves 64 bits: whole seconds give whole timer ticks.
  const std::int64_t ticks = sec * kTimerHz + nsec * kTimerHz / 1'000'000'000;
  return (ticks / kTimerTicksPerFlip) % 2 != 0 ? kRefreshBit : 0;
}

bool bit_changes(TogglePort &port, std::int64_t within_ms) {
  const std::uint8_t first = port.read_port() & kRefreshBit;
  const std::int64_t until = port.monotonic_ms() + within_ms;
  while (port.monotonic_ms() < until)
    if ((port.read_port() & kRefreshBit) != first)
      return true;
  return false;
}

std::int64_t monotonic_ms() {
  const timespec t = monotonic_now();
  return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1'000'000;
}

HostToggle open_host_toggle() {
#ifdef TICKPROBE_PORT_IO
  if (ioperm(kSystemControlPort, 1, 1) != 0)
    return stand_in(no_access_reason(errno));
  auto port = std::make_unique<SystemPort>();
  if (!bit_changes(*port, kPortProbeMs))
    return stand_in(kText.port_still);
  return {std::move(port), {}};
#else
  return stand_in(kText.no_port);
#endif
}

} // namespace tickprobe
