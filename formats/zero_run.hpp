// The zero-run stream of compressed pictures: every byte but 0x00 stands for itself; the pair
// 0x00 n stands for n zero bytes. The writer emits counts from 1 to 251; the stream never ends
// between a 0x00 and its count, and its expanded length is stored nowhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace formats::zero_run {

inline constexpr std::uint8_t kMaxRun = 251;

// Encodes data chunk by chunk; the run of zeros not yet written carries over from one chunk
// to the next.
struct Encoder {
  std::uint8_t pending_zeros = 0;

  // Output bound for one chunk: a non-zero byte may be written as three bytes.
  static constexpr std::size_t max_output(std::size_t n) { return 3 * n + 2; }

  // Encodes n bytes into out (room for max_output(n) bytes); returns the bytes written.
  std::size_t feed(const std::uint8_t *in, std::size_t n, std::uint8_t *out);
  // Writes the run still pending at the end of the data; returns the bytes written (0 or 2).
  std::size_t finish(std::uint8_t *out);
};

// Takes expanded bytes; false stops the expansion.
using Sink = std::function<bool(const std::uint8_t *bytes, std::size_t n)>;

// Expands a stream fed piece by piece. The output reaches the sink in blocks of at most
// kOutputBlock bytes from a buffer of the expander's own, so memory stays the same however far
// a stream expands. Without a sink the expander only measures and judges the stream.
// Whether a stream ends whole, told from its end alone: the byte behind a non-zero byte is
// never a count, so the zeros that end a stream (behind its last non-zero byte, or the whole
// stream) pair up as 0x00 and count, and an odd number of them leaves a 0x00 without its count.
// A reader that needs no expanded size can check a stream by its tail.
constexpr bool ends_whole_with_trailing_zeros(std::uint64_t trailing_zeros) {
  return trailing_zeros % 2 == 0;
}

// The one decoding step of every expansion: expands stream bytes from [in, end) into out until
// the output is full or the input is used up, and carries a pair cut between two calls (a 0x00
// whose count is still to come, or zeros not yet given out) over to the next.
struct Decoder {
  bool awaiting_count = false;
  std::size_t zeros_left = 0;

  // Returns the bytes written (at most room); advances in past what it used.
  std::size_t expand(const std::uint8_t *&in, const std::uint8_t *end, std::uint8_t *out,
                     std::size_t room);
};

class Expander {
public:
  static constexpr std::size_t kOutputBlock = 4096;

  Expander() = default;
  explicit Expander(Sink sink) : sink_(std::move(sink)) {}

  // Expands n more stream bytes; false when the sink stopped it.
  bool feed(const std::uint8_t *in, std::size_t n);
  // Hands the sink what is still buffered; false when the sink stopped it.
  bool flush();
  // The stream fed so far does not end between a 0x00 and its count.
  bool ends_whole() const { return !decoder_.awaiting_count; }
  std::uint64_t expanded() const { return expanded_; }

private:
  void measure(const std::uint8_t *in, std::size_t n);

  Sink sink_;
  Decoder decoder_;
  std::uint64_t expanded_ = 0;
  std::array<std::uint8_t, kOutputBlock> out_{};
  std::size_t used_ = 0;
};

} // namespace formats::zero_run
