#include "zero_run.hpp"

namespace picbind {

std::size_t ZeroRunEncoder::feed(const std::uint8_t *in, std::size_t n, std::uint8_t *out) {
  std::uint8_t *o = out;
  std::uint8_t chk = pending_zeros;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t data = in[i];
    if (data == 0) {
      if (++chk == kMaxZeroRun) {
        *o++ = 0x00;
        *o++ = kMaxZeroRun;
        chk = 0;
      }
    } else if (chk > 0) {
      *o++ = 0x00;
      *o++ = chk;
      *o++ = data;
      chk = 0;
    } else {
      *o++ = data;
    }
  }
  pending_zeros = chk;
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
