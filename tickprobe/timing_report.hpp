// The clock side of the probe and the report that sets it beside the delay.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace tickprobe {

inline constexpr std::int16_t kProbeMsec = 10000;

// The low 16 bits of the calendar time in whole seconds, taken as a signed value.
std::int16_t clock_low16(std::time_t seconds);

// et - st in wrapping 16-bit arithmetic, so that a pass of the low bits from 32767 to
// -32768 during the delay still gives the seconds that went by.
std::int16_t seconds_between(std::int16_t st, std::int16_t et);

// The four lines after the delay's own: start, end, the seconds between, the request.
void print_report(std::FILE *out, std::int16_t st, std::int16_t et);

// Prints one failure line on standard error and gives the run's exit status.
int fail(const char *what);

} // namespace tickprobe
