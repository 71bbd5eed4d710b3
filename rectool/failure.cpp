/*
 * Formats a failure or note line and sends it to standard error or into the innermost
 * FailureCapture. The file-level pointers name that capture, and each capture keeps the one around
 * it, so captures must end in the reverse order of their start.
 */
#include "failure.hpp"

#include "host/console.hpp"
#include "host/status.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rectool {

namespace {

FailureCapture *capturing = nullptr;
std::string *captured = nullptr;

void print_line(const std::string &what, const char *format, va_list args) {
  if (captured) {
    // A captured text is cut at 511 characters; the printed form has no such buffer here.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *captured = what + ": " + text;
    return;
  }
  // What went to standard output before stays ahead of the line.
  std::fflush(stdout);
  host::put_text(stderr, "rectool: " + what + ": " + host::formatted(format, args) + "\n");
}

} // namespace

FailureCapture::FailureCapture() : outer_(capturing) {
  capturing = this;
  captured = &line_;
}

FailureCapture::~FailureCapture() {
  capturing = outer_;
  captured = outer_ ? &outer_->line_ : nullptr;
}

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

int report_failure(const std::string &what, const std::string &text) {
  // The text goes in as an argument, so a percent sign in it is not taken for a format.
  return fail(what, "%s", text.c_str());
}

void report_note(const std::string &what, const std::string &text) {
  note(what, "%s", text.c_str());
}

const char *reason() {
  return std::strerror(errno);
}

std::string errno_text() {
  return reason();
}

} // namespace rectool
