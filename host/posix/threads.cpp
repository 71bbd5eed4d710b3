#include "host/threads.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>

namespace host {

int usable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return 1;
  int count = CPU_COUNT(&allowed);
  return count > 0 ? count : 1;
}

// The new thread inherits the signal mask in force when it is made.
std::thread start_signal_free_thread(std::function<void()> work) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  if (::pthread_sigmask(SIG_BLOCK, &all, &before) != 0)
    return {};
  std::thread thread;
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error &) {
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

} // namespace host
