/*
 * Hands the format tests their input, either golden files read whole or sources whose reads a test
 * can bound, record or make fail, and gives them the means to compare and print a Break.
 */
#include "fixtures.hpp"

#include "support/files.hpp"

#include <algorithm>
#include <sstream>

namespace formats_tests {

std::string fixture(const std::string &name) {
  return testing_support::read_file(std::string(FIXTURES_DIR) + "/" + name);
}

formats::Source source_of(const std::string &bytes, std::size_t *largest_read) {
  formats::Source source;
  source.size = bytes.size();
  source.read_at = [&bytes, largest_read](std::uint64_t offset, std::uint8_t *buf, std::size_t n) {
    if (largest_read)
      *largest_read = std::max(*largest_read, n);
    // The offset is tested first so that the subtraction can't wrap; adding offset and n instead
    // could overflow.
    if (offset > bytes.size() || n > bytes.size() - offset)
      return false;
    std::copy_n(bytes.data() + offset, n, buf);
    return true;
  };
  return source;
}

formats::Source failing_source(std::uint64_t size) {
  formats::Source source;
  source.size = size;
  source.read_at = [](std::uint64_t, std::uint8_t *, std::size_t) { return false; };
  return source;
}

std::string describe(const formats::Break &b) {
  std::ostringstream out;
  out << "fault " << static_cast<int>(b.fault) << " entry " << b.entry << " offset " << b.offset
      << " value " << b.value << " limit " << b.limit << " section " << static_cast<int>(b.section);
  return out.str();
}

// The section isn't compared, since Expected has none; tests that care check it themselves.
bool same(const formats::Break &b, const Expected &e) {
  return b.fault == e.fault && b.entry == e.entry && b.offset == e.offset && b.value == e.value &&
         b.limit == e.limit;
}

} // namespace formats_tests
