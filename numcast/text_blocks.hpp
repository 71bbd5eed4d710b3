// The byte-list text of one input, made one output block at a time, and the ring that hands
// the blocks from a formatting thread to the writing one.
#pragma once

#include "byte_list.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace numcast {

// Text output goes out in whole blocks of this size, so that a stopped run leaves a prefix
// of the text that is a whole number of 128-byte records (unless the disk filled).
inline constexpr std::size_t kOutBlockBytes = 128 * 1024;
static_assert(kOutBlockBytes % 128 == 0 && kOutBlockBytes >= 64 * 1024);
// Small enough to stay in the formatting processor's cache between its read and its use.
inline constexpr std::size_t kInBlockBytes = 64 * 1024;

// One block of text with room for the step that crosses its end; size counts what it holds.
struct Block {
  std::size_t size = 0;
  std::array<char, kOutBlockBytes + kMaxStepText> text;
};

// Moves what lies beyond the first kOutBlockBytes of from to the start of to, leaving from
// exactly one block long; when both are the same block, it then holds what was moved.
void carry_over(Block &from, Block &to);

// How the text ended: complete, or stopped by a failed read or by a read that found no byte.
enum class Ending { done, read_failed, input_ended };

// Reads the input's first in_size bytes as fill() asks for them and turns them into text:
// the opening, the values, the closing.
class TextMaker {
public:
  TextMaker(int in, std::int64_t in_size, LineCount &count)
      : in_(in), left_(in_size), count_(count) {}
  // Adds text to block until it holds at least kOutBlockBytes (true: more may follow), or
  // until the text ends or stops (false: ending() says which; after done the block holds
  // the last of the text, after a stop what it holds is not to be written).
  bool fill(Block &block);
  Ending ending() const { return ending_; }
  int error() const { return error_; } // errno of a failed read

private:
  bool read_more();

  int in_;
  std::int64_t left_;
  LineCount &count_;
  const std::uint8_t *pending_ = nullptr; // read, not yet formatted
  std::size_t pending_size_ = 0;
  bool opened_ = false;
  bool closed_ = false;
  bool input_short_ = false;
  Ending ending_ = Ending::done;
  int error_ = 0;
};

// Blocks pass in order from one producer to one consumer. Each side waits only when it
// finds the ring full or empty, so a block of text costs at most one wake-up.
class BlockRing {
public:
  static constexpr std::size_t kBlocks = 6;

  // Producer. claim() waits for a free block, nullptr once the consumer has quit; the
  // producer may hold two claimed blocks at once (the one it fills and the next).
  Block *claim();
  void publish(); // the oldest claimed block goes to the consumer
  void close();   // no more blocks will be published

  // Consumer. next() waits for the oldest published block, nullptr once the ring is closed
  // and every block taken; release() gives it back; quit() takes no more.
  Block *next();
  void release();
  void quit();

private:
  void changed();
  template <typename Ready> void wait_until(Ready ready);

  std::array<Block, kBlocks> blocks_;
  std::uint64_t claimed_ = 0; // producer only
  std::uint64_t taken_ = 0;   // consumer only
  std::atomic<std::uint64_t> published_{0};
  std::atomic<std::uint64_t> released_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> quit_{false};
  // What a waiting side sleeps on. Not std::atomic::wait: where the system has no futex
  // (Windows), GCC 12's library can miss a wake-up there and leave both threads asleep.
  std::mutex change_lock_;
  std::condition_variable change_;
};

} // namespace numcast
