// Every fixed text the timer probe prints: its report on standard output, and its notes and
// failure lines on standard error.
#pragma once

#include <cinttypes>

namespace tickprobe {

struct Texts {
  // The report on standard output.
  const char *i_time; // the poll counter, a signed 32-bit value
  const char *times;  // start, end and the seconds between, signed 16-bit values
  const char *tell_me;
  // The note on standard error when the stand-in toggle is used, and its reasons.
  const char *stand_in;
  const char *no_port;
  const char *no_access; // filled with the system's error text
  const char *port_still;
  // Failure lines.
  const char *toggle_still;
  // The usage text that --help prints.
  const char *usage;
};

inline constexpr Texts kText = {
    "I Time =%" PRId32 "\n",
    " Start time :%d\n End   time :%d\n P     time:%d\n",
    " *Tell me,please!!!! <<I time>>\n",
    "tickprobe: %s; bit 4 is a stand-in that the monotonic clock flips every 18/1193182 s\n",
    "this machine has no port 0x61",
    "no access to port 0x61 (%s)",
    "bit 4 of port 0x61 does not change",
    "the refresh toggle (bit 4) stood still for a second; the delay cannot end",
    "usage: tickprobe\n"
    "Waits ten seconds by counting periods of the PC's refresh toggle (bit 4 of port 0x61),\n"
    "then prints the poll counter and the clock seconds that passed.\n",
};

} // namespace tickprobe
