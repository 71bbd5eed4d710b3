/*
 * Starts writeback of the output in ranges of at least kStep bytes, inline or on a helper thread.
 * With the thread, written() publishes the new end and raises the signal, and send_on() starts
 * everything from sent_ up to it.
 */
#include "writeback.hpp"

#include "host/fd.hpp"
#include "host/threads.hpp"

namespace numcast {

bool Writeback::start_thread() {
  thread_ = host::start_signal_free_thread([this] { send_on(); });
  return thread_.joinable();
}

// The thread is woken once a step, not for every block.
void Writeback::written(std::uint64_t bytes) {
  written_ = bytes;
  if (thread_.joinable()) {
    if (written_ - handed_ >= kStep) {
      handed_ = written_;
      to_send_.store(written_, std::memory_order_release);
      signal_.raise();
    }
  } else if (written_ - sent_ >= kStep) {
    host::start_writeback(fd_, sent_, written_ - sent_);
    sent_ = written_;
  }
}

void Writeback::stop() {
  if (!thread_.joinable())
    return;
  stopping_.store(true, std::memory_order_release);
  signal_.raise();
  thread_.join();
}

void Writeback::send_on() {
  for (;;) {
    std::uint64_t upto = 0;
    signal_.wait_until([&] {
      upto = to_send_.load(std::memory_order_acquire);
      return stopping_.load(std::memory_order_acquire) || upto > sent_;
    });
    // Stopping wins over a waiting range: what was handed over but not yet started is not started
    // here.
    if (stopping_.load(std::memory_order_acquire))
      return;
    host::start_writeback(fd_, sent_, upto - sent_);
    // Steps handed over during the call above are merged into the next range.
    sent_ = upto;
  }
}

} // namespace numcast
