#include "screen.hpp"

#include "host/console.hpp"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace numcast {

namespace {

// Set while the console stands right after a whole line of ours, read by the signal handler.
volatile std::sig_atomic_t after_console_line = 0;

extern "C" void on_interrupt_key(int) {
  if (after_console_line)
    (void)!::write(STDERR_FILENO, kInterrupted.data(), kInterrupted.size());
  ::_exit(kExitInterrupted);
}

bool put_raw(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  return std::ferror(stderr) == 0;
}

} // namespace

void catch_interrupt_key() {
  struct sigaction action {};
  action.sa_handler = on_interrupt_key;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

bool put_line(std::string_view own_text) {
  after_console_line = 0;
  bool ok = host::put_own(stderr, own_text) && put_raw("\n");
  after_console_line = ok;
  return ok;
}

bool put_line(const std::string &user_text, std::string_view own_text) {
  after_console_line = 0;
  bool ok = put_raw(user_text) && host::put_own(stderr, own_text) && put_raw("\n");
  after_console_line = ok;
  return ok;
}

void sound_alarm() {
  if (::isatty(STDERR_FILENO) == 1)
    put_raw("\a");
  timespec pause{0, 50'000'000};
  while (::nanosleep(&pause, &pause) != 0) {
  }
}

int stop_run(Site site, int error_number) {
  std::string_view where = kSites[static_cast<std::size_t>(site)];
  std::printf("Runtime error %03d at %.*s.\r\n", error_number, static_cast<int>(where.size()),
              where.data());
  std::fflush(stdout);
  return error_number;
}

} // namespace numcast
