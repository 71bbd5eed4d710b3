// A word that one thread sleeps on until another raises it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace numcast {

// A raise after the sleeper looked at its condition makes its wait return at once, so no
// wake-up is missed. Built on a mutex and a condition variable, not std::atomic::wait: where
// the system has no futex (Windows), GCC 12's library can miss a wake-up there and leave every
// thread asleep.
class WakeSignal {
public:
  void raise() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++word_;
    }
    changed_.notify_all();
  }

  // Returns once ready() holds; ready() is called without the lock held.
  template <typename Ready> void wait_until(Ready ready) {
    for (;;) {
      std::uint32_t seen = look();
      if (ready())
        return;
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return word_ != seen; });
    }
  }

private:
  std::uint32_t look() {
    std::lock_guard<std::mutex> hold(lock_);
    return word_;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::uint32_t word_ = 0;
};

} // namespace numcast
