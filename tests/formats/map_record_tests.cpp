// The map record: the layout's 297-byte example read back, the bounds that every entry keeps,
// and a table of broken files.
#include "fixtures.hpp"

#include "formats/map_record.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace formats;
using namespace formats_tests;
using testing_support::bytes;
using testing_support::le16;

namespace {

const std::string kSignature = std::string("VELMORAK [MAP&TILE FILE]") + "\x1A";

// Joins the fields and blocks as given, with no check that they agree, so a test can claim more
// data than it supplies. The tile head is six bytes here, without the seventh that a TILE file
// carries.
std::string entry(int mx, int my, const std::string &map, int tx, int ty, int count,
                  const std::string &tiles) {
  return le16(mx) + le16(my) + map + le16(tx) + le16(ty) + le16(count) + tiles;
}

} // namespace

TEST(MapRecord, TheLayoutsExampleReadsBack) {
  std::string file = fixture("map-example.rec");
  std::string map = fixture("map-example.map");
  std::string tile = fixture("map-example.til");
  ASSERT_EQ(file.size(), 297u);
  auto sig = map::signature();
  EXPECT_EQ(file.substr(0, 25), std::string(sig.begin(), sig.end()));
  // The record holds the MAP file unchanged, then the TILE file less its byte at offset 6: 25 + 10
  // + 6 + 256 = 297.
  EXPECT_EQ(file.substr(25), map + tile.substr(0, 6) + tile.substr(7));

  std::vector<map::Entry> seen;
  map::Walk w = map::check(source_of(file), [&](const map::Entry &e) {
    seen.push_back(e);
    return Break{};
  });
  ASSERT_TRUE(w.broken.ok()) << describe(w.broken);
  EXPECT_EQ(w.entries, 1u);
  ASSERT_EQ(seen.size(), 1u);
  const map::Entry &e = seen[0];
  EXPECT_EQ(e.offset, 25u);
  EXPECT_EQ(e.map.x, 3);
  EXPECT_EQ(e.map.y, 2);
  EXPECT_EQ(file.substr(e.map_data_offset(), e.map_size()), map.substr(4));
  EXPECT_EQ(e.tile_offset, 35u);
  EXPECT_EQ(e.tile.x, 5);
  EXPECT_EQ(e.tile.y, 7);
  EXPECT_EQ(e.tile.count, 1);
  EXPECT_EQ(file.substr(e.tile_data_offset(), e.tile_size()), tile.substr(7));
  EXPECT_EQ(e.end(), 297u);
}

TEST(MapRecord, OneRuleForTheBounds) {
  // A negative side is a fault even when the product is zero, as in 0 by -32768, so the signs have
  // to be judged apart from the size.
  struct Case {
    int x, y, count;
    Fault map_fault, tile_fault;
  } cases[] = {
      {0, 0, 0, Fault::none, Fault::none},
      {255, 257, 255, Fault::none, Fault::none},
      {256, 256, 256, Fault::map_too_large, Fault::tile_count_range},
      {-1, 0, -1, Fault::dimension_negative, Fault::tile_count_range},
      {0, -32768, -32768, Fault::dimension_negative, Fault::tile_count_range},
      {32767, 32767, 32767, Fault::map_too_large, Fault::tile_count_range},
  };
  for (const auto &c : cases) {
    map::MapHead m{static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y)};
    map::TileHead t{0, 0, static_cast<std::int16_t>(c.count), 0};
    EXPECT_EQ(map::map_bounds(m).fault, c.map_fault) << c.x << " x " << c.y;
    EXPECT_EQ(map::tile_bounds(t).fault, c.tile_fault) << c.count;
    // The walker keeps the same rule as the input checks.
    std::string file = kSignature + entry(c.x, c.y, "", 0, 0, c.count, "");
    Fault walked = map::walk(source_of(file)).broken.fault;
    // The map head comes first in the file, so its fault hides one in the tile head.
    Fault expected = c.map_fault != Fault::none ? c.map_fault : c.tile_fault;
    // Empty blocks need no bytes, so 0, 0, 0 is a whole entry, while 255 by 257 passes its bounds
    // and then lacks 65535 bytes.
    if (expected == Fault::none)
      expected = c.x * c.y > 0 || c.count > 0 ? Fault::length_past_end : Fault::none;
    EXPECT_EQ(walked, expected) << c.x << " x " << c.y << ", " << c.count << " tiles";
  }
}

TEST(MapRecord, BrokenFilesSayWhereAndWhy) {
  const std::string small = entry(1, 1, "m", 0, 0, 0, ""); // 11 bytes
  // The offset is that of the head at fault, not of the entry: in the 256-tile case the second
  // entry starts at 36 but its tile head at 40. For a block past the end, value is what the block
  // needs and limit what is left behind its head, 2 * 256 = 512 against 300.
  struct Case {
    const char *what;
    std::string file;
    Expected walked; // the check gives the same, but for the signature
  } cases[] = {
      {"signature cut", kSignature.substr(0, 24), {Fault::head_cut, 0, 0, 24, 25}},
      {"map head cut", kSignature + small + "xyz", {Fault::entry_head_cut, 2, 36, 4, 3}},
      {"map block past the end",
       kSignature + le16(100) + le16(100) + std::string(50, 'm'),
       {Fault::length_past_end, 1, 25, 10000, 50}},
      {"tile head cut",
       kSignature + le16(1) + le16(1) + "m" + le16(0),
       {Fault::entry_head_cut, 1, 30, 6, 2}},
      {"tile block past the end",
       kSignature + entry(0, 0, "", 0, 0, 2, std::string(300, 't')),
       {Fault::length_past_end, 1, 29, 512, 300}},
      {"tile count above 255",
       kSignature + small + entry(0, 0, "", 0, 0, 256, ""),
       {Fault::tile_count_range, 2, 40, 256, 255}},
      {"negative map x",
       kSignature + entry(-2, 1, "", 0, 0, 0, ""),
       {Fault::dimension_negative, 1, 25, -2, 0}},
      {"map above 65535 bytes",
       kSignature + entry(256, 256, "", 0, 0, 0, ""),
       {Fault::map_too_large, 1, 25, 65536, 65535}},
  };
  for (const auto &c : cases) {
    map::Walk walked = map::walk(source_of(c.file));
    map::Walk checked = map::check(source_of(c.file));
    EXPECT_TRUE(same(walked.broken, c.walked)) << c.what << ": " << describe(walked.broken);
    EXPECT_TRUE(same(checked.broken, c.walked)) << c.what << ": " << describe(checked.broken);
  }
}

// The walk steps over the first 25 bytes without comparing them; the check compares them, and
// reports a signature it can't read as a failed read, not as a wrong signature.
TEST(MapRecord, AnotherSignatureFailsTheCheckButNotTheWalk) {
  std::string file = std::string(25, 'x') + entry(1, 1, "m", 0, 0, 0, "");
  EXPECT_TRUE(map::walk(source_of(file)).broken.ok());
  EXPECT_EQ(map::check(source_of(file)).broken.fault, Fault::signature_wrong);
  EXPECT_EQ(map::check(failing_source(297)).broken.fault, Fault::read_failed);
}

// The size counts what goes into the record, 4 field bytes + 3 * 2 = 10 for the map. The input
// offset is where the data starts in the input file: 4 for a map, and 7 for a tile, which steps
// over the dropped byte 0xA5.
TEST(MapRecord, BlocksCarryTheInputsFieldsButNotTheDroppedByte) {
  map::Block m = map::map_block(map::MapHead{3, 2});
  EXPECT_EQ(std::string(m.fields.begin(), m.fields.begin() + 4), le16(3) + le16(2));
  EXPECT_EQ(m.size(), 10u);
  EXPECT_EQ(m.input_offset, 4u);
  map::Block t = map::tile_block(map::TileHead{5, 7, 1, 0xA5});
  EXPECT_EQ(std::string(t.fields.begin(), t.fields.end()), le16(5) + le16(7) + le16(1));
  EXPECT_EQ(t.size(), 6u + 256u);
  EXPECT_EQ(t.input_offset, 7u);
}
