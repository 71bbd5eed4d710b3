#include "host/threads.hpp"

#include "host/win32/win32.hpp"

#include <bit>
#include <system_error>

namespace host {

int usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
    return 1;
  int count = std::popcount(static_cast<unsigned long long>(process));
  return count > 0 ? count : 1;
}

// Windows delivers Ctrl-C on a thread of its own (SetConsoleCtrlHandler), never on this one, so
// there is no signal to keep away from the new thread.
std::thread start_signal_free_thread(std::function<void()> work) {
  try {
    return std::thread(std::move(work));
  } catch (const std::system_error &) {
    return {};
  }
}

} // namespace host
