// One path for failures: a command prints one line naming the file and what went wrong, and
// carries status 1 back to main.
#pragma once

#include <string>

namespace rectool {

// Prints "rectool: WHAT: TEXT" on standard error; returns the failure status.
[[gnu::format(printf, 2, 3)]] int fail(const std::string &what, const char *format, ...);
// A note that does not end the run, in the same form.
[[gnu::format(printf, 2, 3)]] void note(const std::string &what, const char *format, ...);

// The text of the current errno.
const char *reason();

} // namespace rectool
