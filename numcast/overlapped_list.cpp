#include "overlapped_list.hpp"

#include "convert.hpp"
#include "screen.hpp"

#include "host/dos_error.hpp"
#include "host/fd.hpp"
#include "host/status.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace numcast {

namespace {

// Blocks the formatter may run ahead of the writer, one more being filled: fixed memory. The
// formatter is the faster side; once it has filled every block it sleeps until the writer is
// down to its last few, so that it is woken once for several blocks, not once for each (a
// wake-up on another processor costs about as much as formatting a block).
constexpr std::uint32_t kSlots = 6;
constexpr std::uint32_t kLowWater = 2;
constexpr std::size_t kInputBytes = 64 * 1024;
using Block = std::array<char, kOutBlockBytes + kMaxStepText>;
std::array<Block, kSlots> blocks;
std::array<std::uint8_t, kInputBytes> in_bytes;

// What the two threads share: two counts of blocks, each with a flag in its top bit, so that
// a side that waits for the other's count to move also wakes when the flag is set. Each side
// only waits when it must: the formatter for a free block, the writer for a full one.
constexpr std::uint32_t kFlag = 1u << 31;
struct Hand_over {
  std::atomic<std::uint32_t> filled{0};  // blocks handed over; flag: the formatter is done
  std::atomic<std::uint32_t> written{0}; // of those, blocks written; flag: the writer gave up
};

// Raises the flag of a count and wakes the side that waits on it.
void Raise_flag(std::atomic<std::uint32_t> &count) {
  count.fetch_or(kFlag, std::memory_order_release);
  count.notify_one();
}

// The formatting side: the text goes into the current block; each block that fills is handed
// to the writer, and what ran past its end starts the next one.
class Formatter {
public:
  Formatter(Hand_over &shared, Line_count &count) : shared_(shared), count_(count) {}

  // Formats the whole list; read_error is the DOS number of a read that stopped it, or 0.
  void run(int in, std::int64_t in_size) {
    if (put_text(kOpenText) && put_input(in, in_size) && read_error == 0)
      put_text(kCloseText);
    Raise_flag(shared_.filled);
  }

  Block &current() { return blocks[index_ % kSlots]; }
  std::size_t fill() const { return fill_; }
  int read_error = 0;

private:
  bool put_input(int in, std::int64_t in_size) {
    for (std::int64_t left = in_size; left > 0;) {
      auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, kInputBytes));
      long long got = host::read_full(in, in_bytes.data(), want);
      if (got < 0) {
        read_error = host::dos_error(errno, host::DosOp::read);
        return true;
      }
      if (!put_bytes(in_bytes.data(), static_cast<std::size_t>(got)))
        return false;
      if (static_cast<std::size_t>(got) < want) {
        read_error = host::kDosReadPastEnd;
        return true;
      }
      left -= got;
    }
    return true;
  }

  bool put_text(std::string_view s) {
    std::memcpy(current().data() + fill_, s.data(), s.size());
    fill_ += s.size();
    return fill_ < kOutBlockBytes || hand_over();
  }

  bool put_bytes(const std::uint8_t *in, std::size_t n) {
    while (n > 0) {
      std::size_t room = (kOutBlockBytes - fill_) / kMaxStepText;
      std::size_t step = std::min(n, std::max<std::size_t>(room, 1));
      fill_ += Put_values(count_, in, step, current().data() + fill_);
      in += step;
      n -= step;
      if (fill_ >= kOutBlockBytes && !hand_over())
        return false;
    }
    return true;
  }

  // Hands the full block over and waits for a free one; false when the writer gave up.
  bool hand_over() {
    Block &full = current();
    shared_.filled.store(++index_, std::memory_order_release);
    shared_.filled.notify_one();
    for (bool waited = false;;) {
      std::uint32_t written = shared_.written.load(std::memory_order_acquire);
      if (written & kFlag)
        return false;
      if (index_ - written < (waited ? kLowWater + 1 : kSlots))
        break;
      waited = true;
      shared_.written.wait(written, std::memory_order_acquire);
    }
    fill_ -= kOutBlockBytes;
    std::memcpy(current().data(), full.data() + kOutBlockBytes, fill_);
    return true;
  }

  Hand_over &shared_;
  Line_count &count_;
  std::uint32_t index_ = 0;
  std::size_t fill_ = 0;
};

// Writes the blocks as they come; false, with errno of the write, when one fails.
bool Write_blocks(Hand_over &shared, int out) {
  for (std::uint32_t next = 0;; ++next) {
    std::uint32_t filled = shared.filled.load(std::memory_order_acquire);
    while (filled == next) {
      shared.filled.wait(filled, std::memory_order_acquire);
      filled = shared.filled.load(std::memory_order_acquire);
    }
    // The formatter hands over its last block before it raises its flag.
    if ((filled & ~kFlag) == next)
      return true;
    if (!host::write_all(out, blocks[next % kSlots].data(), kOutBlockBytes)) {
      int saved = errno;
      Raise_flag(shared.written);
      errno = saved;
      return false;
    }
    shared.written.store(next + 1, std::memory_order_release);
    // Only a formatter that waits for the low water mark needs waking.
    if ((shared.filled.load(std::memory_order_acquire) & ~kFlag) - (next + 1) <= kLowWater)
      shared.written.notify_one();
  }
}

// The formatter thread, with the interrupt key left to the writing thread: its handler then
// never cuts a block short.
std::thread Start_formatter(Formatter &formatter, int in, std::int64_t in_size) {
  sigset_t interrupt, before;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &interrupt, &before);
  std::thread thread;
  try {
    thread = std::thread([&formatter, in, in_size] { formatter.run(in, in_size); });
  } catch (const std::system_error &) {
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

} // namespace

bool Can_overlap() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0)
    return false;
  return CPU_COUNT(&cpus) >= 2 && std::thread::hardware_concurrency() >= 2;
}

std::optional<int> Put_list_overlapped(int in, std::int64_t in_size, Line_count &count, int out,
                                       char *tail, std::size_t &tail_size) {
  Hand_over shared;
  Formatter formatter(shared, count);
  std::thread thread = Start_formatter(formatter, in, in_size);
  if (!thread.joinable())
    return std::nullopt;
  bool written = Write_blocks(shared, out);
  int saved = errno;
  thread.join();
  if (!written)
    return Stop(Site::write_output, host::dos_error(saved, host::DosOp::write));
  if (formatter.read_error != 0)
    return Stop(Site::read_input, formatter.read_error);
  tail_size = formatter.fill();
  std::memcpy(tail, formatter.current().data(), tail_size);
  return host::kExitOk;
}

} // namespace numcast
