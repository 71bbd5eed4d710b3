#include "zero_run.hpp"

#include <algorithm>
#include <cstring>

namespace formats::zero_run {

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

// The next 0x00 at or after p, or end.
const std::uint8_t *next_zero(const std::uint8_t *p, const std::uint8_t *end) {
  const void *zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
  return zero ? static_cast<const std::uint8_t *>(zero) : end;
}

// The same, looking at the next few bytes one by one first: in a stream dense with pairs the
// next zero is close, and a call to memchr would cost more than the look.
const std::uint8_t *next_zero_near(const std::uint8_t *p, const std::uint8_t *end) {
  for (const std::uint8_t *near = std::min(end, p + 16); p < near; ++p)
    if (*p == 0)
      return p;
  return next_zero(p, end);
}

} // namespace

std::size_t Encoder::feed(const std::uint8_t *in, std::size_t n, std::uint8_t *out) {
  std::uint8_t *o = out;
  const std::uint8_t *end = in + n;
  std::size_t zeros = pending_zeros;
  while (in < end) {
    if (*in == 0) {
      const std::uint8_t *stop = skip_zeros(in, end);
      zeros += static_cast<std::size_t>(stop - in);
      in = stop;
      // Every full run of 251 zeros is written as soon as its last zero has been read.
      for (; zeros >= kMaxRun; zeros -= kMaxRun) {
        *o++ = 0x00;
        *o++ = kMaxRun;
      }
      continue;
    }
    if (zeros > 0) {
      *o++ = 0x00;
      *o++ = static_cast<std::uint8_t>(zeros);
      zeros = 0;
    }
    // A stretch of non-zero bytes passes unchanged: copy it up to the next zero at once.
    const std::uint8_t *stop = next_zero(in, end);
    std::memcpy(o, in, static_cast<std::size_t>(stop - in));
    o += stop - in;
    in = stop;
  }
  pending_zeros = static_cast<std::uint8_t>(zeros);
  return static_cast<std::size_t>(o - out);
}

std::size_t Encoder::finish(std::uint8_t *out) {
  if (pending_zeros == 0)
    return 0;
  out[0] = 0x00;
  out[1] = pending_zeros;
  pending_zeros = 0;
  return 2;
}

std::size_t Decoder::expand(const std::uint8_t *&in, const std::uint8_t *end, std::uint8_t *out,
                            std::size_t room) {
  std::size_t written = 0;
  while (written < room) {
    if (zeros_left > 0) {
      std::size_t take = std::min(zeros_left, room - written);
      std::memset(out + written, 0, take);
      zeros_left -= take;
      written += take;
      continue;
    }
    if (in == end)
      break;
    if (awaiting_count) {
      awaiting_count = false;
      zeros_left = *in++;
      continue;
    }
    // Non-zero bytes stand for themselves: copy them up to the next 0x00 at once.
    const std::uint8_t *stop =
        in + std::min<std::size_t>(static_cast<std::size_t>(end - in), room - written);
    const std::uint8_t *zero = next_zero(in, stop);
    std::memcpy(out + written, in, static_cast<std::size_t>(zero - in));
    written += static_cast<std::size_t>(zero - in);
    in = zero;
    if (in < stop) {
      awaiting_count = true;
      ++in;
    }
  }
  return written;
}

bool Expander::flush() {
  if (used_ == 0 || !sink_)
    return true;
  std::size_t n = used_;
  used_ = 0;
  return sink_(out_.data(), n);
}

// Without a sink only the length and the last byte's role matter: the bytes between two
// zeros stand for themselves, found at once by memchr, and each 0x00 takes the byte behind it as
// its count.
void Expander::measure(const std::uint8_t *in, std::size_t n) {
  const std::uint8_t *end = in + n;
  std::uint64_t expanded = expanded_;
  if (decoder_.awaiting_count && in < end) {
    expanded += *in++;
    decoder_.awaiting_count = false;
  }
  while (in < end) {
    const std::uint8_t *zero = next_zero_near(in, end);
    expanded += static_cast<std::uint64_t>(zero - in);
    if (end - zero < 2) {
      decoder_.awaiting_count = zero < end;
      break;
    }
    expanded += zero[1];
    in = zero + 2;
  }
  expanded_ = expanded;
}

bool Expander::feed(const std::uint8_t *in, std::size_t n) {
  if (!sink_) {
    measure(in, n);
    return true;
  }
  const std::uint8_t *end = in + n;
  while (in < end || decoder_.zeros_left > 0) {
    std::size_t got = decoder_.expand(in, end, out_.data() + used_, out_.size() - used_);
    used_ += got;
    expanded_ += got;
    if (used_ == out_.size() && !flush())
      return false;
  }
  return true;
}

} // namespace formats::zero_run
