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

bool Expander::put(const std::uint8_t *bytes, std::size_t n) {
  expanded_ += n;
  while (n > 0) {
    std::size_t take = std::min(n, out_.size() - used_);
    std::memcpy(out_.data() + used_, bytes, take);
    used_ += take;
    bytes += take;
    n -= take;
    if (used_ == out_.size() && !flush())
      return false;
  }
  return true;
}

bool Expander::put_zeros(std::size_t n) {
  expanded_ += n;
  while (n > 0) {
    std::size_t take = std::min(n, out_.size() - used_);
    std::memset(out_.data() + used_, 0, take);
    used_ += take;
    n -= take;
    if (used_ == out_.size() && !flush())
      return false;
  }
  return true;
}

bool Expander::flush() {
  if (used_ == 0 || !sink_)
    return true;
  std::size_t n = used_;
  used_ = 0;
  return sink_(out_.data(), n);
}

// Without a sink only the length and the last byte's role matter. Windows without a zero are
// passed whole; the others go byte by byte without branches, since pairs may follow each
// other closely and a count byte may itself be 0x00.
void Expander::measure(const std::uint8_t *in, std::size_t n) {
  constexpr std::size_t kWindow = 64;
  const std::uint8_t *end = in + n;
  std::uint64_t expanded = expanded_;
  unsigned awaiting = awaiting_count_ ? 1 : 0;
  while (in < end) {
    std::size_t take = std::min<std::size_t>(kWindow, static_cast<std::size_t>(end - in));
    const std::uint8_t *stop = in + take;
    if (awaiting == 0) {
      const std::uint8_t *zero = next_zero(in, stop);
      expanded += static_cast<std::uint64_t>(zero - in);
      in = zero;
    }
    for (; in < stop; ++in) {
      unsigned b = *in;
      expanded += awaiting != 0 ? b : (b != 0 ? 1u : 0u);
      awaiting = (awaiting ^ 1u) & (b == 0 ? 1u : 0u);
    }
  }
  expanded_ = expanded;
  awaiting_count_ = awaiting != 0;
}

bool Expander::feed(const std::uint8_t *in, std::size_t n) {
  if (!sink_) {
    measure(in, n);
    return true;
  }
  const std::uint8_t *end = in + n;
  while (in < end) {
    if (awaiting_count_) {
      awaiting_count_ = false;
      if (!put_zeros(*in++))
        return false;
      continue;
    }
    const std::uint8_t *zero = next_zero(in, end);
    if (!put(in, static_cast<std::size_t>(zero - in)))
      return false;
    in = zero;
    if (in < end) {
      awaiting_count_ = true;
      ++in;
    }
  }
  return true;
}

} // namespace formats::zero_run
