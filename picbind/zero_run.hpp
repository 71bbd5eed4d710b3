// The zero-run stream of compressed pictures: every byte but 0x00 stands for itself; the pair
// 0x00 n stands for n zero bytes, n from 1 to 251.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace picbind {

inline constexpr std::uint8_t kMaxZeroRun = 251;

// Encodes a picture's data chunk by chunk; the run of zeros not yet written carries over from
// one chunk to the next.
struct ZeroRunEncoder {
  std::uint8_t pending_zeros = 0;

  // Output bound for one chunk: a non-zero byte may be written as three bytes.
  static constexpr std::size_t max_output(std::size_t n) { return 3 * n + 2; }

  // Encodes n bytes into out (room for max_output(n) bytes); returns the bytes written.
  std::size_t feed(const std::uint8_t *in, std::size_t n, std::uint8_t *out);
  // Writes the run still pending at the end of the data; returns the bytes written (0 or 2).
  std::size_t finish(std::uint8_t *out);
};

// Expands a whole stream; false when it ends between a 0x00 and its count.
bool zero_run_expand(const std::uint8_t *in, std::size_t n, std::string &out);

} // namespace picbind
