// TICKPROBE: one ten-second busy-wait paced by the refresh toggle, and the clock seconds that
// passed beside its poll counter.
#include "host/cli.hpp"
#include "host/process.hpp"
#include "tickprobe/host_toggle.hpp"
#include "tickprobe/refresh_delay.hpp"
#include "tickprobe/texts.hpp"
#include "tickprobe/timing_report.hpp"

#include <cstdio>
#include <ctime>

namespace {

constexpr std::string_view kName = "tickprobe";

int probe() {
  using namespace tickprobe;
  const HostToggle toggle = open_host_toggle();
  if (!toggle.stand_in_reason.empty())
    std::fprintf(stderr, kText.stand_in, toggle.stand_in_reason.c_str());

  const std::int16_t st = clock_low16(std::time(nullptr));
  if (wait_toggle_periods(kProbeMsec, *toggle.port, stdout) != Delay::done)
    return fail(kText.toggle_still);
  const std::int16_t et = clock_low16(std::time(nullptr));
  print_report(stdout, st, et);
  return host::kExitOk;
}

// The probe takes no arguments; only a first --help or --version means anything.
int run(int argc, char **argv) {
  if (argc >= 2 && argv[1] == host::kHelpOption) {
    std::fputs(tickprobe::kText.usage, stdout);
    return host::kExitOk;
  }
  if (argc >= 2 && argv[1] == host::kVersionOption) {
    std::fputs(host::version_line(kName).c_str(), stdout);
    return host::kExitOk;
  }
  return probe();
}

} // namespace

int main(int argc, char **argv) {
  host::start_run(argc, argv);
  return host::finish_run(kName, run(argc, argv));
}
