// Sending the written part of the output on to the disk every few megabytes, either on the
// writing thread itself or from a thread of its own.
#pragma once

#include "wake_signal.hpp"

#include <atomic>
#include <cstdint>
#include <thread>

namespace numcast {

// ext4 writes out a file that was emptied and written again when it is closed; started as the
// text is written, that work is done by the time of the close. Starting it costs the calling
// thread about a tenth of a write's time, which a thread of its own takes off the writer.
class Writeback {
public:
  static constexpr std::uint64_t kStep = 8u << 20;

  explicit Writeback(int fd) : fd_(fd) {}
  ~Writeback() { stop(); }
  Writeback(const Writeback &) = delete;
  Writeback &operator=(const Writeback &) = delete;

  // Moves the work to a thread of its own; false (and the work stays here) when none is made.
  bool start_thread();
  // The writer has written the output's first `bytes` bytes.
  void written(std::uint64_t bytes);
  // Waits for the thread, which starts nothing after this returns.
  void stop();

private:
  void send_on();

  int fd_;
  std::uint64_t sent_ = 0;    // the thread's own, or the writer's without a thread
  std::uint64_t written_ = 0; // the writer's
  std::uint64_t handed_ = 0;  // the writer's: last amount handed to the thread
  std::atomic<std::uint64_t> to_send_{0};
  std::atomic<bool> stopping_{false};
  WakeSignal signal_;
  std::thread thread_;
};

} // namespace numcast
