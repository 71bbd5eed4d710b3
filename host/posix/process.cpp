/*
 * Handles a run's signals, unbuffered standard input and error, immediate exit and pauses. SIGPIPE
 * is ignored from start_run on, so a write to a closed pipe fails with EPIPE instead of ending the
 * process.
 */
#include "host/process.hpp"

#include "host/fd.hpp"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace host {

namespace {

void (*interrupt_handler)() = nullptr;

extern "C" void on_interrupt_signal(int) {
  if (interrupt_handler != nullptr)
    interrupt_handler();
}

} // namespace

void start_run(int &, char **&) {
  std::signal(SIGPIPE, SIG_IGN);
}

int write_error_of(std::FILE *, int error) {
  return error;
}

void on_interrupt_key(void (*handler)()) {
  interrupt_handler = handler;
  struct sigaction action {};
  action.sa_handler = on_interrupt_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

void write_error_now(std::string_view text) {
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

void exit_now(int status) {
  ::_exit(status);
}

int read_input_byte() {
  unsigned char b = 0;
  return read_full(STDIN_FILENO, &b, 1) == 1 ? b : EOF;
}

bool is_terminal(std::FILE *stream) {
  return ::isatty(::fileno(stream)) == 1;
}

void pause_ms(int ms) {
  // 1500 ms becomes 1 s and 500,000,000 ns. When a signal cuts the sleep short, nanosleep stores
  // the time left in pause, and the loop sleeps just that.
  timespec pause{ms / 1000, (ms % 1000) * 1'000'000L};
  while (::nanosleep(&pause, &pause) != 0) {
  }
}

} // namespace host
