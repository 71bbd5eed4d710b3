#include "zero_run.hpp"

#include <cstring>

namespace picbind {

namespace {

// First byte at or after p that is not zero, or end; eight bytes a step where it can.
const std::uint8_t *skip_zeros(const std::uint8_t *p, const std::uint8_t *end) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word != 0)
      break;
    p += 8;
  }
  while (p < end && *p == 0)
    ++p;
  return p;
}

} // namespace

std::size_t ZeroRunEncoder::feed(const std::uint8_t *in, std::size_t n, std::uint8_t *out) {
  std::uint8_t *o = out;
  const std::uint8_t *end = in + n;
  std::size_t zeros = pending_zeros;
  while (in < end) {
    if (*in == 0) {
      const std::uint8_t *stop = skip_zeros(in, end);
      zeros += static_cast<std::size_t>(stop - in);
      in = stop;
      // Every full run of 251 zeros is written as soon as its last zero has been read.
      for (; zeros >= kMaxZeroRun; zeros -= kMaxZeroRun) {
        *o++ = 0x00;
        *o++ = kMaxZeroRun;
      }
      continue;
    }
    if (zeros > 0) {
      *o++ = 0x00;
      *o++ = static_cast<std::uint8_t>(zeros);
      zeros = 0;
    }
    // A stretch of non-zero bytes passes unchanged: copy it up to the next zero at once.
    const void *zero = std::memchr(in, 0, static_cast<std::size_t>(end - in));
    const std::uint8_t *stop = zero ? static_cast<const std::uint8_t *>(zero) : end;
    std::memcpy(o, in, static_cast<std::size_t>(stop - in));
    o += stop - in;
    in = stop;
  }
  pending_zeros = static_cast<std::uint8_t>(zeros);
  return static_cast<std::size_t>(o - out);
}

std::size_t ZeroRunEncoder::finish(std::uint8_t *out) {
  if (pending_zeros == 0)
    return 0;
  out[0] = 0x00;
  out[1] = pending_zeros;
  pending_zeros = 0;
  return 2;
}

bool zero_run_expand(const std::uint8_t *in, std::size_t n, std::string &out) {
  for (std::size_t i = 0; i < n; ++i) {
    if (in[i] != 0) {
      out.push_back(static_cast<char>(in[i]));
      continue;
    }
    if (++i == n)
      return false;
    out.append(in[i], '\0');
  }
  return true;
}

} // namespace picbind
