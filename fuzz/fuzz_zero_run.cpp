// Zero-run stream: any data encoded in chunks of any size expands back to itself, and the
// expander takes any byte string without reading past it.
#include "picbind/zero_run.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string ignored;
  picbind::zero_run_expand(data, size, ignored);
  if (size == 0)
    return 0;
  // The first byte picks the chunk size, so runs that span chunks get tried.
  std::size_t chunk = 1 + data[0] % 64;
  const std::uint8_t *in = data + 1;
  std::size_t n = size - 1;
  picbind::ZeroRunEncoder encoder;
  std::vector<std::uint8_t> out(picbind::ZeroRunEncoder::max_output(chunk));
  std::vector<std::uint8_t> stream;
  for (std::size_t at = 0; at < n; at += chunk) {
    std::size_t take = n - at < chunk ? n - at : chunk;
    std::size_t w = encoder.feed(in + at, take, out.data());
    stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(w));
  }
  std::size_t w = encoder.finish(out.data());
  stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(w));
  std::string back;
  if (!picbind::zero_run_expand(stream.data(), stream.size(), back) ||
      back != std::string(reinterpret_cast<const char *>(in), n))
    std::abort();
  return 0;
}
