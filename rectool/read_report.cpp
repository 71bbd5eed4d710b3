/*
 * Writes the commands' messages and supplies the failure status.
 */
#include "read_report.hpp"

#include "host/status.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rectool {

void report_note(const std::string &what, const std::string &text) {
  // Results already printed must come out before the message where both streams share a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "rectool: %s: %s\n", what.c_str(), text.c_str());
}

int report_failure(const std::string &what, const std::string &text) {
  report_note(what, text);
  return host::kExitFailed;
}

std::string errno_text() {
  return std::strerror(errno);
}

} // namespace rectool
