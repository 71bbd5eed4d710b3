// The golden files of tests/fixtures and sources over bytes in memory.
#pragma once

#include "formats/fault.hpp"
#include "formats/source.hpp"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace formats_tests {

std::string fixture(const std::string &name);

// A source over the string's bytes; the string must outlive it. Every read asks for at most
// `*largest_read` bytes when that is given (it records the largest request).
formats::Source source_of(const std::string &bytes, std::size_t *largest_read = nullptr);

// A source whose every read fails.
formats::Source failing_source(std::uint64_t size);

// What a Break says, for failure messages and table comparisons.
std::string describe(const formats::Break &broken);

struct Expected {
  formats::Fault fault;
  std::uint32_t entry;
  std::uint64_t offset;
  std::int64_t value;
  std::int64_t limit;
};
bool same(const formats::Break &broken, const Expected &expected);

} // namespace formats_tests
