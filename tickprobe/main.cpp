// TICKPROBE: one ten-second busy-wait paced by the refresh toggle, and the clock seconds that
// passed beside its poll counter.
#include "host/status.hpp"
#include "tickprobe/host_toggle.hpp"
#include "tickprobe/refresh_delay.hpp"
#include "tickprobe/texts.hpp"
#include "tickprobe/timing_report.hpp"

#include <cstdio>
#include <ctime>

int main() {
  using namespace tickprobe;
  const HostToggle toggle = open_host_toggle();
  if (!toggle.stand_in_reason.empty())
    std::fprintf(stderr, kText.stand_in, toggle.stand_in_reason.c_str());

  const std::int16_t st = clock_low16(std::time(nullptr));
  if (waitMSec(kProbeMSec, *toggle.port, stdout) != Delay::done)
    return fail(kText.toggle_still);
  const std::int16_t et = clock_low16(std::time(nullptr));
  print_report(stdout, st, et);
  if (!finish_output(stdout))
    return fail(kText.no_output);
  return host::kExitOk;
}
