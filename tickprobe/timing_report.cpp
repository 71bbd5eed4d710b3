/*
 * Cuts clock readings to 16 bits and prints them with their difference, or prints a failure line.
 */
#include "tickprobe/timing_report.hpp"

#include "host/status.hpp"
#include "tickprobe/texts.hpp"

namespace tickprobe {

std::int16_t clock_low16(std::time_t seconds) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(seconds));
}

std::int16_t seconds_between(std::int16_t st, std::int16_t et) {
  // The subtraction runs in int and the cast wraps it: st 32765 and et -32761 give -65526, which
  // becomes 10.
  return static_cast<std::int16_t>(et - st);
}

void print_report(std::FILE *out, std::int16_t st, std::int16_t et) {
  std::fprintf(out, kText.times, st, et, seconds_between(st, et));
  std::fputs(kText.tell_me, out);
}

int fail(const char *what) {
  std::fprintf(stderr, "tickprobe: %s\n", what);
  return host::kExitFailed;
}

} // namespace tickprobe
