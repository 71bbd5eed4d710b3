/*
 * Wraps bytes already in memory as a Source whose callback copies from them.
 */
#include "source.hpp"

#include <algorithm>

namespace formats {

Source memory_source(std::span<const std::uint8_t> bytes) {
  Source source;
  source.size = bytes.size();
  source.read_at = [bytes](std::uint64_t offset, std::uint8_t *buf, std::size_t n) {
    // Comparing n with the bytes left avoids offset + n, which could wrap.
    if (offset > bytes.size() || n > bytes.size() - offset)
      return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buf);
    return true;
  };
  return source;
}

} // namespace formats
