#include "failure.hpp"

#include "host/status.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rectool {

namespace {

void print_line(const std::string &what, const char *format, va_list args) {
  std::fprintf(stderr, "rectool: %s: ", what.c_str());
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

} // namespace

int fail(const std::string &what, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_line(what, format, args);
  va_end(args);
  return host::kExitFailed;
}

void note(const std::string &what, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_line(what, format, args);
  va_end(args);
}

const char *reason() {
  return std::strerror(errno);
}

} // namespace rectool
