// Zero-run stream: any data encoded in chunks of any size expands back to itself whatever the
// pieces the expander is fed, and the expander takes any byte string, measuring it the same
// with a sink or without.
#include "formats/zero_run.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace formats::zero_run;

namespace {

// Expands `stream` fed in pieces of `piece` bytes; checks the sink-less measure agrees.
std::string expand(const std::uint8_t *stream, std::size_t n, std::size_t piece, bool &whole) {
  std::string out;
  Expander expander([&](const std::uint8_t *p, std::size_t k) {
    if (k > Expander::kOutputBlock)
      std::abort();
    out.append(reinterpret_cast<const char *>(p), k);
    return true;
  });
  Expander measure;
  for (std::size_t at = 0; at < n; at += piece) {
    std::size_t take = n - at < piece ? n - at : piece;
    expander.feed(stream + at, take);
    measure.feed(stream + at, take);
  }
  expander.flush();
  if (measure.expanded() != out.size() || measure.ends_whole() != expander.ends_whole())
    std::abort();
  whole = expander.ends_whole();
  // The tail alone tells the same.
  std::size_t trailing = 0;
  while (trailing < n && stream[n - 1 - trailing] == 0)
    ++trailing;
  if (ends_whole_with_trailing_zeros(trailing) != whole)
    std::abort();
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  bool whole = false;
  // The first byte picks the chunk and piece sizes, so runs that span them get tried.
  std::size_t chunk = 1 + data[0] % 64;
  expand(data + 1, size - 1, chunk, whole);
  const std::uint8_t *in = data + 1;
  std::size_t n = size - 1;
  Encoder encoder;
  std::vector<std::uint8_t> out(Encoder::max_output(chunk));
  std::vector<std::uint8_t> stream;
  for (std::size_t at = 0; at < n; at += chunk) {
    std::size_t take = n - at < chunk ? n - at : chunk;
    std::size_t w = encoder.feed(in + at, take, out.data());
    stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(w));
  }
  std::size_t w = encoder.finish(out.data());
  stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(w));
  std::string back = expand(stream.data(), stream.size(), 1 + (data[0] >> 6), whole);
  if (!whole || back != std::string(reinterpret_cast<const char *>(in), n))
    std::abort();
  return 0;
}
