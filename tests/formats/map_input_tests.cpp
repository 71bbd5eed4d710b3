// The checks that judge a MAP or TILE file from its first bytes and its length.
#include "formats/map_record.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using formats::Fault;
using namespace testing_support;

namespace {

// The braces hold two iterators, which can't be elements of a byte list, so they select the range
// constructor. Each char keeps its bits: 0xA5 arrives as 165.
std::vector<std::uint8_t> as_bytes(const std::string &s) {
  return {s.begin(), s.end()};
}

// No data can be missing from a file of this size, so the cases that use it show faults which
// don't depend on the length.
constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

} // namespace

TEST(MapInputCheck, LengthsAtAndAcrossTheirLimits) {
  // A whole file has four header bytes and x times y data bytes: 3 by 2 needs 10, so 9 is cut. The
  // product may reach 65535 (255 by 257) but not 65536 (256 by 256). A zero side needs no data,
  // however large the other side is.
  struct Case {
    std::string start;
    std::uint64_t file_size;
    Fault fault;
  } cases[] = {
      {"", 0, Fault::head_cut},
      {"\x03\x00\x02", 3, Fault::head_cut},
      {le16(3) + le16(2), 9, Fault::data_cut},
      {le16(3) + le16(2), 10, Fault::none},
      {le16(0) + le16(0), 4, Fault::none},
      {le16(0) + le16(32767), 4, Fault::none},
      {le16(255) + le16(257), 4 + 65535, Fault::none},
      {le16(255) + le16(257), 4 + 65534, Fault::data_cut},
      {le16(256) + le16(256), kHuge, Fault::map_too_large},
      {le16(32767) + le16(32767), kHuge, Fault::map_too_large},
      {le16(-1) + le16(0), kHuge, Fault::dimension_negative},
      {le16(2) + le16(-32768), kHuge, Fault::dimension_negative},
      // The header bytes handed over must be there, whatever length is claimed.
      {le16(3), kHuge, Fault::head_cut},
  };
  for (const auto &c : cases) {
    auto start = as_bytes(c.start);
    EXPECT_EQ(formats::map::check_map_input(start, c.file_size).broken.fault, c.fault)
        << "start of " << c.start.size() << " bytes, file of " << c.file_size;
  }
}

TEST(TileInputCheck, LengthsAtAndAcrossTheirLimits) {
  const std::string xy = le16(5) + le16(7);
  // Seven bytes come before the data, and each tile takes 256: one tile needs 7 + 256 = 263 bytes,
  // and the highest count, 255, needs 7 + 65280. The seventh byte may hold any value but has to be
  // there.
  struct Case {
    std::string start;
    std::uint64_t file_size;
    Fault fault;
  } cases[] = {
      {xy + le16(0), 6, Fault::head_cut},
      {xy + le16(0) + "\xA5", 7, Fault::none},
      {xy + le16(1) + "\xA5", 7 + 255, Fault::data_cut},
      {xy + le16(1) + "\xA5", 7 + 256, Fault::none},
      {xy + le16(255) + std::string(1, '\0'), 7 + 65280, Fault::none},
      {xy + le16(255) + std::string(1, '\0'), 7 + 65279, Fault::data_cut},
      {xy + le16(256) + std::string(1, '\0'), kHuge, Fault::tile_count_range},
      {xy + le16(-1) + std::string(1, '\0'), kHuge, Fault::tile_count_range},
      {xy + le16(-32768) + std::string(1, '\0'), kHuge, Fault::tile_count_range},
      // The tile x and y take no part in any length.
      {le16(-1) + le16(-32768) + le16(0) + std::string(1, '\0'), 7, Fault::none},
  };
  for (const auto &c : cases) {
    auto start = as_bytes(c.start);
    EXPECT_EQ(formats::map::check_tile_input(start, c.file_size).broken.fault, c.fault)
        << "start of " << c.start.size() << " bytes, file of " << c.file_size;
  }
}
