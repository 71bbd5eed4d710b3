// A second thread for work that overlaps with the main one, where the machine has room.
#pragma once

#include <functional>
#include <thread>

namespace host {

// How many processors this process may run on (its affinity mask), at least 1.
int usable_processors();

// Starts work on a thread of its own that takes no asynchronous signal, so that a handler
// (the interrupt key's) always runs on the thread that started it. A thread that cannot be
// made comes back not joinable; the caller then does the work itself.
std::thread start_signal_free_thread(std::function<void()> work);

} // namespace host
