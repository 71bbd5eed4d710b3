// One path for failures: a command prints one line on standard error naming the file and what
// went wrong, "rectool: WHAT: TEXT", and carries status 1 back to main.
#pragma once

#include <string>

// mingw-w64 checks a format by its own printf (which takes %zu and %lld), not the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define RECTOOL_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define RECTOOL_PRINTF_FORMAT printf
#endif

namespace rectool {

[[gnu::format(RECTOOL_PRINTF_FORMAT, 2, 3)]] int fail(const std::string &what, const char *format,
                                                      ...);
// A note that does not end the run, in the same form.
[[gnu::format(RECTOOL_PRINTF_FORMAT, 2, 3)]] void note(const std::string &what, const char *format,
                                                       ...);

// The same lines for a text already made.
int report_failure(const std::string &what, const std::string &text);
void report_note(const std::string &what, const std::string &text);

// While one stands, the lines are kept ("WHAT: TEXT", the last one) instead of printed: a
// piece that says its failures in lines can then be used where a failure is data.
class FailureCapture {
public:
  FailureCapture();
  ~FailureCapture();
  FailureCapture(const FailureCapture &) = delete;
  FailureCapture &operator=(const FailureCapture &) = delete;
  const std::string &line() const { return line_; }

private:
  std::string line_;
  FailureCapture *outer_;
};

// The text of the current errno.
const char *reason();
std::string errno_text();

} // namespace rectool
