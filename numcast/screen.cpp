/*
 * Console lines go to standard error in pieces, and a flag shared with the interrupt handler tells
 * whether the last one went out whole. The handler reads it to choose whether to print its notice
 * before ending the process.
 */
#include "screen.hpp"

#include "host/console.hpp"
#include "host/process.hpp"

#include <csignal>
#include <cstdio>

namespace numcast {

namespace {

// Set while the console stands right after a whole line of ours, read by the signal handler.
volatile std::sig_atomic_t after_console_line = 0;

void on_interrupt_key() {
  if (after_console_line)
    host::write_error_now(kInterrupted);
  host::exit_now(kExitInterrupted);
}

bool put_raw(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // The stream's error flag is sticky: after one failed write, later calls also return false until
  // it is cleared.
  return std::ferror(stderr) == 0;
}

} // namespace

void catch_interrupt_key() {
  host::on_interrupt_key(on_interrupt_key);
}

bool put_line(std::string_view own_text) {
  // Cleared before the first byte, so an interrupt within the line prints no notice.
  after_console_line = 0;
  bool ok = host::put_own(stderr, own_text) && put_raw("\n");
  after_console_line = ok;
  return ok;
}

bool put_line(const std::string &user_text, std::string_view own_text) {
  after_console_line = 0;
  bool ok = host::put_text(stderr, user_text) && host::put_own(stderr, own_text) && put_raw("\n");
  after_console_line = ok;
  return ok;
}

void sound_alarm() {
  if (host::is_terminal(stderr))
    put_raw("\a");
  host::pause_ms(50);
}

int stop_run(Site site, int error_number) {
  std::string_view where = kSites[static_cast<std::size_t>(site)];
  // Error 5 prints as 005; the precision bounds the view, which need not end in a zero byte.
  std::printf("Runtime error %03d at %.*s.\r\n", error_number, static_cast<int>(where.size()),
              where.data());
  std::fflush(stdout);
  return error_number;
}

} // namespace numcast
