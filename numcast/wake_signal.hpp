// A word that one thread sleeps on until another raises it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace numcast {

// A raise after the sleeper looked at its condition makes its wait return at once, so no
// wake-up is missed. A waiter first looks again for a short while before it sleeps, and a
// raise with nobody asleep makes no system call: the threads hand each other work every few
// microseconds, and putting a thread to sleep and waking it costs far more than that.
// Sleeping is on a mutex and a condition variable, not std::atomic::wait: where the system
// has no futex (Windows), GCC 12's library can miss a wake-up there and leave every thread
// asleep.
class WakeSignal {
public:
  void raise() {
    word_.fetch_add(1);
    // Sequentially consistent with a sleeper's count and look at the word: one of the two
    // sides sees the other.
    if (sleepers_.load() == 0)
      return;
    { std::lock_guard<std::mutex> hold(lock_); }
    changed_.notify_all();
  }

  // Returns once ready() holds; ready() is called without the lock held.
  template <typename Ready> void wait_until(Ready ready) {
    for (int look = 0; look < kLooksBeforeSleep; ++look) {
      if (ready())
        return;
      relax();
    }
    for (;;) {
      std::uint32_t seen = word_.load();
      if (ready())
        return;
      sleepers_.fetch_add(1);
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return word_.load() != seen; });
      }
      sleepers_.fetch_sub(1);
    }
  }

private:
  static constexpr int kLooksBeforeSleep = 4000;

  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::atomic<std::uint32_t> word_{0};
  std::atomic<int> sleepers_{0};
  std::mutex lock_;
  std::condition_variable changed_;
};

} // namespace numcast
