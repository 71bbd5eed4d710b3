// rectool png and text against the built programs: records made by picbind and mapbind, PNGs
// read back with libpng.
#include "formats/han8x10_compose.hpp"
#include "rectool/palette_levels.hpp"
#include "rectool_run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace rectool_tests;
using testing_support::bytes;
using testing_support::file_exists;
using testing_support::le16;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Each palette index once, 0 to 255, which just fills a 16 x 16 picture. A value that is lost or
// changed on the way shows up as a difference.
std::string all_indexes() {
  std::string pixels;
  for (int i = 0; i < 256; ++i)
    pixels.push_back(static_cast<char>(i));
  return pixels;
}

// n has to be the width times the height of the picture it fills: 37 * 23 = 851 for SPRITE, 300 *
// 2 = 600 for WIDE.
std::string zero_heavy(int n, std::uint32_t seed) {
  return testing_support::random_bytes(static_cast<std::size_t>(n), seed, 0.6);
}

// The order matters to the tests: an entry's number is its place here counted from 1, so SPRITE is
// 2 and 6 is the first number beyond the end. ALL and ALLZ hold the same pixels and differ in name
// and flag.
std::vector<Added> sample_pictures() {
  return {
      {"ALL", picture(16, 16, all_indexes()), false},
      {"SPRITE", picture(37, 23, zero_heavy(37 * 23, 7)), true},
      {"DOT", picture(1, 1, bytes({200})), true},
      {"WIDE", picture(300, 2, zero_heavy(600, 9)), false},
      {"ALLZ", picture(16, 16, all_indexes()), true},
  };
}

} // namespace

TEST(PngRoundTrip, PngThenImportGivesEveryEntryBackByteForByte) {
  TempDir dir;
  std::vector<Added> pictures = sample_pictures();
  make_image_record(dir, "IMAGES.REC", pictures);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    std::string number = std::to_string(i + 1);
    RunResult png = run_rectool({"png", "IMAGES.REC", number}, dir.path());
    ASSERT_EQ(png.status, 0) << png.err;
    // Without -o the PNG is named after the record and the entry, so entry 2 gives
    // IMAGES.REC.2.png.
    std::string out = "IMAGES.REC." + number + ".png";
    RunResult back = run_rectool({"import", out, "back.pic"}, dir.path());
    ASSERT_EQ(back.status, 0) << back.err;
    // The whole picture file is compared, its head included, so the sizes must survive the trip as
    // well as the pixels.
    EXPECT_EQ(read_file(dir / "back.pic"), pictures[i].picture) << pictures[i].code_name;
  }
}

TEST(PngRoundTrip, AnEntryIsPickedByCodeNameAsByNumber) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", sample_pictures());
  ASSERT_EQ(run_rectool({"png", "IMAGES.REC", "SPRITE", "-o", "by-name.png"}, dir.path()).status,
            0);
  // Here -o stands before the file and the entry, so this run also shows that options may come
  // ahead of the operands.
  ASSERT_EQ(run_rectool({"png", "-o", "by-number.png", "IMAGES.REC", "2"}, dir.path()).status, 0);
  EXPECT_EQ(read_file(dir / "by-name.png"), read_file(dir / "by-number.png"));
  RunResult missing = run_rectool({"png", "IMAGES.REC", "NOSUCH"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(count_lines(missing.err), 1u);
  RunResult beyond = run_rectool({"png", "IMAGES.REC", "6"}, dir.path());
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("no entry 6"), std::string::npos) << beyond.err;
}

// Two pictures under one code name: the first is drawn and a line says there are two and which
// was drawn. A name that reads as a number is picked with name:.
TEST(PngRoundTrip, ASharedCodeNameIsSaidAndANumberLikeNameIsPickedWithName) {
  TempDir dir;
  // The three sizes tell the pictures apart in the output: entry 1 is 2 x 1, entry 2 is 1 x 1 and
  // named "3", entry 3 is 1 x 2.
  make_image_record(dir, "DUP.REC",
                    {{"A", picture(2, 1, bytes({1, 2})), false},
                     {"3", picture(1, 1, bytes({5})), false},
                     {"A", picture(1, 2, bytes({7, 8})), true}});
  RunResult a = run_rectool({"png", "DUP.REC", "A", "-o", "a.png"}, dir.path());
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.err, "rectool: DUP.REC: 2 pictures are named A (entries 1 and 3): entry 1 drawn; "
                   "pick another by its number\n");
  // A width of 2 means entry 1 was drawn; the other picture named A is 1 wide.
  EXPECT_EQ(png_files::read_indexed(dir / "a.png").width, 2);
  RunResult one = run_rectool({"png", "DUP.REC", "1", "-o", "one.png"}, dir.path());
  EXPECT_EQ(one.err, "") << "a number picks one entry: nothing to say";
  // Width cannot tell entry 2 from entry 3, as both are 1 wide. The comparison of indexes after
  // the loop settles which of them "3" and "name:3" pick.
  struct Case {
    const char *word;
    int width; // of the picture drawn
  } picks[] = {{"3", 1}, {"name:3", 1}, {"2", 1}, {"name:A", 2}};
  for (const Case &c : picks) {
    RunResult r = run_rectool({"png", "DUP.REC", c.word, "-o", "p.png"}, dir.path());
    ASSERT_EQ(r.status, 0) << c.word << r.err;
    png_files::IndexedPng png = png_files::read_indexed(dir / "p.png");
    EXPECT_EQ(png.width, c.width) << c.word;
  }
  // "3" as a number is the third entry (1 x 2); by name it is the second (1 x 1).
  ASSERT_EQ(run_rectool({"png", "DUP.REC", "3", "-o", "n3.png"}, dir.path()).status, 0);
  ASSERT_EQ(run_rectool({"png", "DUP.REC", "name:3", "-o", "c3.png"}, dir.path()).status, 0);
  EXPECT_EQ(png_files::read_indexed(dir / "n3.png").indexes, (std::vector<std::uint8_t>{7, 8}));
  EXPECT_EQ(png_files::read_indexed(dir / "c3.png").indexes, (std::vector<std::uint8_t>{5}));
  EXPECT_EQ(run_rectool({"png", "DUP.REC", "name:4"}, dir.path()).status, 1);
}

TEST(PngExport, IsAnIndexedPngOfTheRecordsOwnPalette) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", sample_pictures());
  // Colour 5 of this record edited to (1, 2, 3).
  std::string record = read_file(dir / "IMAGES.REC");
  // A palette colour takes three bytes, so colour 5 starts at 5 * 3 = 15.
  record.replace(kPaletteOffset + 15, 3, bytes({1, 2, 3}));
  write_file(dir / "IMAGES.REC", record);
  ASSERT_EQ(run_rectool({"png", "IMAGES.REC", "1", "-o", "all.png"}, dir.path()).status, 0);
  png_files::IndexedPng png = png_files::read_indexed(dir / "all.png");
  ASSERT_TRUE(png.ok);
  // In the PNG format colour type 3 means that pixels are indexes into a palette.
  EXPECT_EQ(png.colour_type, 3);
  EXPECT_EQ(png.bit_depth, 8);
  ASSERT_EQ(png.palette.size(), 256u);
  // The record's levels run to 63 and the PNG's to 255. Low levels come out as four times their
  // value, 1, 2, 3 as 4, 8, 12, but 63 must reach 255 and not 252, as the test of the loose
  // picture below shows.
  EXPECT_EQ(png.palette[5], (std::array<std::uint8_t, 3>{4, 8, 12}));
  EXPECT_EQ(png.palette[11], (std::array<std::uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(std::string(png.indexes.begin(), png.indexes.end()), all_indexes());
}

TEST(PngExport, ScaleRepeatsEachPixel) {
  TempDir dir;
  // Two pixels of different colours in one row: at scale 3 they must become 6 x 3, with each of
  // the three rows reading 7 7 7 9 9 9.
  write_file(dir / "two.pic", picture(2, 1, bytes({7, 9})));
  RunResult r = run_rectool({"png", "two.pic", "--kind", "picture", "--scale", "3"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  png_files::IndexedPng png = png_files::read_indexed(dir / "two.pic.png");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 6);
  EXPECT_EQ(png.height, 3);
  std::vector<std::uint8_t> row = {7, 7, 7, 9, 9, 9};
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(
        std::vector<std::uint8_t>(png.indexes.begin() + y * 6, png.indexes.begin() + y * 6 + 6),
        row);
  // 0 and 17 are numbers outside the accepted range, x is no number and -1 could be mistaken for
  // an option. Each must end in one line on stderr.
  for (const char *bad : {"0", "17", "x", "-1"}) {
    RunResult refused =
        run_rectool({"png", "two.pic", "--kind", "picture", "--scale", bad}, dir.path());
    EXPECT_EQ(refused.status, 1) << bad;
    EXPECT_EQ(count_lines(refused.err), 1u) << bad;
  }
}

TEST(PngExport, LoosePictureTakesTheBuiltInPaletteOrARecords) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", sample_pictures());
  std::string record = read_file(dir / "IMAGES.REC");
  // The edit is to colour 0, the one colour that one.pic uses, so the two PNGs below differ in the
  // palette they were given and not in their pixels.
  record.replace(kPaletteOffset, 3, bytes({63, 0, 63}));
  write_file(dir / "EDITED.REC", record);
  write_file(dir / "one.pic", picture(1, 1, bytes({0})));
  ASSERT_EQ(run_rectool({"png", "one.pic", "--kind", "picture", "-o", "a.png"}, dir.path()).status,
            0);
  ASSERT_EQ(
      run_rectool({"png", "one.pic", "--kind", "picture", "-o", "b.png", "--palette", "EDITED.REC"},
                  dir.path())
          .status,
      0);
  EXPECT_EQ(png_files::read_indexed(dir / "a.png").palette[0],
            (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(png_files::read_indexed(dir / "b.png").palette[0],
            (std::array<std::uint8_t, 3>{255, 0, 255}));
  // Without --kind a file of no known signature is refused, saying what to give.
  RunResult r = run_rectool({"png", "one.pic"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--kind picture"), std::string::npos) << r.err;
}

TEST(PngExport, APictureWhoseHeadDoesNotMatchNeedsWidth) {
  TempDir dir;
  // The head says 4 x 4, but 7 pixels follow.
  write_file(dir / "odd.pic", picture(4, 4, bytes({1, 2, 3, 4, 5, 6, 7})));
  // An earlier output stands in place, so the refusal must also leave it as it was.
  write_file(dir / "out.png", "earlier");
  RunResult refused =
      run_rectool({"png", "odd.pic", "--kind", "picture", "-o", "out.png"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(count_lines(refused.err), 1u);
  EXPECT_NE(refused.err.find("--width"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(dir / "out.png"), "earlier");
  // With --width the head's 4 x 4 is set aside and the pixels are laid out in rows of 3. Seven
  // pixels need three rows, and the two places left in the last row are filled with 0.
  RunResult r = run_rectool(
      {"png", "odd.pic", "--kind", "picture", "-o", "out.png", "--width", "3"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  png_files::IndexedPng png = png_files::read_indexed(dir / "out.png");
  EXPECT_EQ(png.width, 3);
  EXPECT_EQ(png.height, 3);
  EXPECT_EQ(png.indexes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 0, 0}));
}

TEST(PngExport, PicturesThatCannotBeDrawnAreRefused) {
  // The negative sizes are chosen so that their product, -2 * -3 = 6, equals the number of pixel
  // bytes. A check that compared the product alone would let this file through.
  struct Case {
    const char *what;
    std::string file;
  } cases[] = {
      {"shorter than its head", bytes({1, 0, 1})},
      {"empty picture", picture(0, 0, "")},
      {"negative sizes", picture(-2, -3, std::string(6, '\1'))},
  };
  for (const Case &c : cases) {
    // A new folder for each case, so a p.pic.png found at the end could have come from this run
    // alone.
    TempDir dir;
    write_file(dir / "p.pic", c.file);
    RunResult r = run_rectool({"png", "p.pic", "--kind", "picture"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(count_lines(r.err), 1u) << c.what << ": " << r.err;
    EXPECT_FALSE(file_exists(dir / "p.pic.png")) << c.what;
  }
}

TEST(PngSheet, PutsEveryPictureInEntryOrderWithAGap) {
  TempDir dir;
  // A is 2 x 3 and B is 3 x 1, so the sheet takes the height of the taller one and B's column is
  // filled up below with 0. The 0 in B's own middle pixel looks the same as the filling.
  make_image_record(dir, "IMAGES.REC",
                    {{"A", picture(2, 3, bytes({1, 2, 3, 4, 5, 6})), false},
                     {"B", picture(3, 1, bytes({7, 0, 9})), true}});
  RunResult r = run_rectool({"png", "IMAGES.REC", "--sheet"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  png_files::IndexedPng png = png_files::read_indexed(dir / "IMAGES.REC.sheet.png");
  ASSERT_TRUE(png.ok);
  // A's width, a gap of two pixels, then B's width.
  EXPECT_EQ(png.width, 2 + 2 + 3);
  EXPECT_EQ(png.height, 3);
  EXPECT_EQ(png.indexes, (std::vector<std::uint8_t>{1, 2, 0, 0, 7, 0, 9, //
                                                    3, 4, 0, 0, 0, 0, 0, //
                                                    5, 6, 0, 0, 0, 0, 0}));
}

TEST(PngFont, DrawsTheRecordsOwnFontSetsInRows) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", {{"A", picture(1, 1, bytes({1})), false}});
  // Glyph 1 (initial set 1, ㄱ) redrawn as a frame in this record.
  std::string record = read_file(dir / "IMAGES.REC");
  // One byte is one row of eight pixels with the top bit leftmost: FF is a full line and 81 sets
  // the two outer pixels.
  std::string frame = bytes({0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF});
  // A glyph takes ten bytes, so glyph 1 starts ten bytes into the font and glyph 0 stays as it
  // was.
  record.replace(kFontOffset + 10, 10, frame);
  write_file(dir / "IMAGES.REC", record);
  RunResult r = run_rectool({"png", "IMAGES.REC", "--font"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  png_files::IndexedPng png = png_files::read_indexed(dir / "IMAGES.REC.font.png");
  ASSERT_TRUE(png.ok);
  // 16 sets of at most 28 glyphs, each cell 8 x 10 with a one-pixel grid around it.
  EXPECT_EQ(png.width, 1 + 28 * 9);
  // One grid line at the top, then ten rows and a grid line for each of the 16 sets: 177 in all.
  EXPECT_EQ(png.height, 1 + 16 * 11);
  auto pixel = [&](int x, int y) {
    return png.indexes[static_cast<std::size_t>(y * png.width + x)];
  };
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 8; ++col) {
      bool ink = (static_cast<unsigned char>(frame[row]) & (0x80 >> col)) != 0;
      // Glyph 1 is the second cell of the top row. Its x skips the outer grid line (1) and the
      // first cell with the grid line after it (9), so column 0 of the glyph is at x = 10.
      EXPECT_EQ(pixel(1 + 9 + col, 1 + row), ink ? 255 : 0) << row << "," << col;
    }
  // Glyph 161 (vowel set 1, ㅏ) as the built-in font draws it: row 2 is 03.
  int vowel_row = 8;
  // The y is 1 + 8 * 11 + 2 = 91. The byte 03 sets the two lowest bits, which are columns 6 and 7,
  // so column 5 must stay blank.
  EXPECT_EQ(pixel(1 + 9 + 6, 1 + vowel_row * 11 + 2), 255);
  EXPECT_EQ(pixel(1 + 9 + 7, 1 + vowel_row * 11 + 2), 255);
  EXPECT_EQ(pixel(1 + 9 + 5, 1 + vowel_row * 11 + 2), 0);
}

namespace {

// A map record of one entry made by mapbind.
void make_map_record(const TempDir &dir, int map_x, int map_y, const std::string &cells,
                     int tile_count) {
  // Keep tile_count at 16 or less: the highest colour, 16t + 15, must fit in a byte or two tiles
  // would look the same.
  std::string tiles;
  for (int t = 0; t < tile_count; ++t)
    for (int i = 0; i < 256; ++i)
      tiles.push_back(static_cast<char>(t * 16 + i % 16)); // tile t, column c: colour 16t + c
  // The map file is its width and height in cells, then one byte for each cell, so cells has to
  // hold map_x * map_y bytes.
  write_file(dir / "m.map", le16(map_x) + le16(map_y) + cells);
  write_file(dir / "m.til", le16(16) + le16(16) + le16(tile_count) + bytes({0}) + tiles);
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = testing_support::run(testing_support::tool_path("mapbind"),
                                     {"-n", "m.til", "m.map", "MAPS.REC"}, options);
  // An exception ends the calling test here. An ASSERT in a helper would leave the helper alone
  // and let the test go on without its record.
  if (r.status != 0)
    throw std::runtime_error("mapbind failed: " + r.out);
}

} // namespace

TEST(PngMap, DrawsEachMapByteAsItsTileAndMarksBytesBeyondTheSet) {
  TempDir dir;
  // 3 x 2 cells; tile 5 does not exist in a set of 3.
  make_map_record(dir, 3, 2, bytes({0, 1, 2, 2, 5, 0}), 3);
  RunResult r = run_rectool({"png", "MAPS.REC", "1"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The byte without a tile does not fail the run: the map is drawn and one line on stderr counts
  // such bytes.
  EXPECT_EQ(count_lines(r.err), 1u);
  EXPECT_NE(r.err.find("1 map bytes name a tile beyond the 3"), std::string::npos) << r.err;
  png_files::IndexedPng png = png_files::read_indexed(dir / "MAPS.REC.1.png");
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 48);
  ASSERT_EQ(png.height, 32);
  auto pixel = [&](int x, int y) { return png.indexes[static_cast<std::size_t>(y * 48 + x)]; };
  // Cell (x, y) holds tile t: its column c has colour 16t + c.
  int expected_tiles[2][3] = {{0, 1, 2}, {2, -1, 0}};
  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 3; ++cx) {
      int t = expected_tiles[cy][cx];
      if (t < 0)
        continue;
      // Both edges and a middle column of one pixel row. Cell (0, 1) holds tile 2, so at column 7
      // the pixel (7, 21) must be 2 * 16 + 7 = 39.
      for (int c : {0, 7, 15})
        EXPECT_EQ(pixel(cx * 16 + c, cy * 16 + 5), t * 16 + c) << cx << "," << cy;
    }
  // The marked cell: a box with a cross, ink 255 on 0.
  EXPECT_EQ(pixel(16, 16), 255);
  // (5, 5) inside the cell lies on a diagonal of the cross. (5, 7) lies on neither diagonal nor on
  // the box, so it must be 0.
  EXPECT_EQ(pixel(16 + 5, 16 + 5), 255);
  EXPECT_EQ(pixel(16 + 5, 16 + 7), 0);
}

TEST(PngMap, TilesDrawsTheSetAndEmptyMapsAreRefused) {
  TempDir dir;
  make_map_record(dir, 2, 1, bytes({0, 1}), 2);
  RunResult r = run_rectool({"png", "MAPS.REC", "1", "--tiles"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  png_files::IndexedPng png = png_files::read_indexed(dir / "MAPS.REC.1.tiles.png");
  ASSERT_TRUE(png.ok);
  // Both tiles stand in one row, each 16 pixels and a grid line, after the outer grid line: 35
  // wide and 18 high.
  EXPECT_EQ(png.width, 1 + 2 * 17);
  EXPECT_EQ(png.height, 1 + 17);
  // The first pixel row under the grid, column 3 of tile 1: x = 1 + 17 + 3 = 21, colour 16 + 3 =
  // 19.
  EXPECT_EQ(png.indexes[static_cast<std::size_t>(1 * png.width + 1 + 17 + 3)], 16 + 3);
  // The record has one entry, so 2 is past the end, 0 is before the first and x names nothing.
  for (const char *entry : {"2", "x", "0"}) {
    RunResult refused = run_rectool({"png", "MAPS.REC", entry}, dir.path());
    EXPECT_EQ(refused.status, 1) << entry;
    EXPECT_EQ(count_lines(refused.err), 1u) << entry;
  }
  // Options of the other kind of record are refused, not passed over.
  RunResult sheet = run_rectool({"png", "MAPS.REC", "1", "--sheet"}, dir.path());
  EXPECT_EQ(sheet.status, 1);
  EXPECT_NE(sheet.err.find("--sheet"), std::string::npos) << sheet.err;
  make_image_record(dir, "IMAGES.REC", {{"A", picture(1, 1, bytes({1})), false}});
  EXPECT_EQ(run_rectool({"png", "IMAGES.REC", "1", "--tiles"}, dir.path()).status, 1);
  TempDir empty;
  // A map 0 cells wide and 4 high has no pixels to draw, though its tile set is sound. It goes
  // into a second folder so that the record above is left alone.
  make_map_record(empty, 0, 4, "", 1);
  EXPECT_EQ(run_rectool({"png", "MAPS.REC", "1"}, empty.path()).status, 1);
}

namespace {

namespace compose = formats::han8x10_compose;

// The text as the font rules compose it from the built-in font: cell i of a line at x = i *
// advance, ink 255 on 0.
std::vector<std::uint8_t> expected_text(const std::vector<std::u32string> &lines, int advance,
                                        int &width) {
  width = 0;
  // The last cell of a line takes its 8 pixels and each one before it the advance, so four cells
  // at an advance of 9 are 3 * 9 + 8 = 35 wide. Empty lines must be passed over, because size() -
  // 1 would wrap round on an unsigned 0.
  for (const auto &line : lines)
    if (!line.empty())
      width = std::max(width, static_cast<int>(line.size() - 1) * advance + 8);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * lines.size() * 10, 0);
  for (std::size_t l = 0; l < lines.size(); ++l)
    for (std::size_t i = 0; i < lines[l].size(); ++i) {
      // A space draws nothing but still takes its place, since x is worked out from i.
      if (lines[l][i] == U' ')
        continue;
      compose::Cell cell = compose::compose(compose::glyphs_of(lines[l][i]));
      // Ink is set and never cleared, and the rest keeps the 0 it was filled with. The top bit of
      // each row byte is the leftmost pixel.
      for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 8; ++col)
          if (cell[static_cast<std::size_t>(row)] & (0x80 >> col))
            image[(l * 10 + static_cast<std::size_t>(row)) * static_cast<std::size_t>(width) +
                  i * static_cast<std::size_t>(advance) + static_cast<std::size_t>(col)] = 255;
    }
  return image;
}

} // namespace

TEST(PngText, DrawsEachSyllableAsTheFontRulesComposeIt) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", {{"A", picture(1, 1, bytes({1})), false}});
  // text goes to the program as one argument; lines is what it should be split into. CR LF counts
  // as one line break, as do a lone CR and a lone LF, so the last case gives three lines.
  struct Case {
    std::string text;
    std::vector<std::u32string> lines;
    int advance;
  } cases[] = {
      {"한글", {U"한글"}, 8},
      {"꽃 밭에\n닭", {U"꽃 밭에", U"닭"}, 8},
      {"위의 값", {U"위의 값"}, 9},
      {"꽃\r\n닭\r밭", {U"꽃", U"닭", U"밭"}, 8},
  };
  for (const Case &c : cases) {
    RunResult r = run_rectool(
        {"text", "IMAGES.REC", c.text, "--advance", std::to_string(c.advance)}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The run names no output, so the picture lands in text.png. Each case writes over the one
    // before.
    png_files::IndexedPng png = png_files::read_indexed(dir / "text.png");
    ASSERT_TRUE(png.ok);
    int width = 0;
    std::vector<std::uint8_t> expected = expected_text(c.lines, c.advance, width);
    EXPECT_EQ(png.width, width) << c.text;
    EXPECT_EQ(png.height, static_cast<int>(c.lines.size()) * 10) << c.text;
    EXPECT_EQ(png.indexes, expected) << c.text;
  }
}

// --missing blank draws what the font has no glyph for as a blank cell, as it does a space.
TEST(PngText, MissingBlankDrawsOtherCharactersAsBlankCells) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", {{"A", picture(1, 1, bytes({1})), false}});
  ASSERT_EQ(run_rectool({"text", "IMAGES.REC", "한글, 좋아!", "--missing", "blank", "-o", "a.png"},
                        dir.path())
                .status,
            0);
  // The same seven cells as above with the comma and the exclamation mark typed as spaces. The
  // space at the end matters: without it the picture would be one cell narrower.
  ASSERT_EQ(run_rectool({"text", "IMAGES.REC", "한글  좋아 ", "-o", "b.png"}, dir.path()).status,
            0);
  EXPECT_EQ(png_files::read_indexed(dir / "a.png").indexes,
            png_files::read_indexed(dir / "b.png").indexes);
  RunResult wrong = run_rectool({"text", "IMAGES.REC", "가", "--missing", "skip"}, dir.path());
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("--missing takes refuse or blank"), std::string::npos) << wrong.err;
}

TEST(PngText, UsesTheFontOfTheFileAndRefusesWhatItCannotDraw) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", {{"A", picture(1, 1, bytes({1})), false}});
  // Every glyph of this record's font filled: any syllable is a full block.
  std::string record = read_file(dir / "IMAGES.REC");
  // 3600 bytes are the 360 glyphs of the font at ten bytes each.
  record.replace(kFontOffset, 3600, std::string(3600, '\xFF'));
  write_file(dir / "FULL.REC", record);
  ASSERT_EQ(run_rectool({"text", "FULL.REC", "가", "-o", "full.png"}, dir.path()).status, 0);
  png_files::IndexedPng png = png_files::read_indexed(dir / "full.png");
  // 80 is one cell of 8 x 10 pixels. The built-in font would leave gaps in it, so a full block
  // shows that the record's own glyphs were used.
  EXPECT_EQ(png.indexes, std::vector<std::uint8_t>(80, 255));
  // Lines and columns are counted from 1, and columns in characters, not bytes: in the first case
  // A stands fourth in bytes, after the three of the syllable, but is reported at column 2.
  struct Case {
    const char *text;
    const char *named;
    bool utf8 = true; // a Windows program gets its arguments as UTF-16: only valid UTF-8 reaches it
  } refused[] = {{"가A", "\"A\" (U+0041) at line 1, column 2"},
                 {"가\t나", "U+0009 at line 1, column 2"},
                 {"가 나\n다라,", "\",\" (U+002C) at line 2, column 3"},
                 {"ㄱ", "(U+3131) at line 1, column 1"},
                 {"\xEA\xB0", "not UTF-8", false},
                 {"\xC0\x80", "not UTF-8", false},
                 {"", "nothing to draw"}};
  // The two byte strings break UTF-8 in different ways: EA B0 is a three-byte character cut short,
  // and C0 80 is an overlong form of U+0000.
  for (const Case &c : refused) {
    if (!c.utf8 && testing_support::programs_under_wine())
      continue;
    RunResult r = run_rectool({"text", "IMAGES.REC", c.text, "-o", "no.png"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(count_lines(r.err), 1u) << c.text;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "no.png"));
  }
}

TEST(PngOutput, NeverReplacesAnInputOrAnythingButAFile) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", sample_pictures());
  std::string before = read_file(dir / "IMAGES.REC");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  // One name is the run's own input and the other two are not regular files. The input is compared
  // with its earlier bytes after the loop, and the FIFO must still be a FIFO.
  for (const char *out : {"IMAGES.REC", "fifo", "folder"}) {
    RunResult r = run_rectool({"png", "IMAGES.REC", "1", "-o", out}, dir.path());
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(count_lines(r.err), 1u) << out << ": " << r.err;
  }
  EXPECT_EQ(read_file(dir / "IMAGES.REC"), before);
  struct stat st {};
  // lstat looks at the name itself, so a regular file put in the FIFO's place would be seen.
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  RunResult import = run_rectool({"import", "in.png", "IMAGES.REC"}, dir.path());
  EXPECT_EQ(import.status, 1);
}

TEST(PngOutput, AFullDiskLeavesTheEarlierFileAndNoHalfFile) {
  TempDir dir;
  // 40000 random bytes hardly compress, so the PNG cannot fit into the 4096 bytes allowed below
  // and the write has to fail partway. The record is made before the limit applies.
  make_image_record(dir, "IMAGES.REC",
                    {{"BIG", picture(200, 200, testing_support::random_bytes(40000, 3)), false}});
  write_file(dir / "out.png", "earlier");
  RunOptions limited;
  limited.file_size_limit = 4096;
  RunResult r = run_rectool({"png", "IMAGES.REC", "1", "-o", "out.png"}, dir.path(), limited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_lines(r.err), 1u) << r.err;
  EXPECT_EQ(read_file(dir / "out.png"), "earlier");
  // Only what was there before: no temporary file is left beside the target.
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

namespace {

// The temporary files that stand in the folder after a killed run. Under wine the killed
// program's files are closed by the wine server a moment after the program itself is gone, and
// only then does the system remove a file that was to go when closed: look for a while.
std::vector<std::string> leftovers_after_kill(const std::string &folder) {
  std::vector<std::string> found = leftovers(folder);
  // Outside wine the folder is looked at once, so a file left there counts straight away. Under
  // wine it is looked at every 20 ms for about three seconds, and what is still there then is
  // returned.
  for (int waited = 0; !found.empty() && testing_support::programs_under_wine() && waited < 3000;
       waited += 20) {
    ::usleep(20 * 1000);
    found = leftovers(folder);
  }
  return found;
}

} // namespace

// A 4096 x 4096 PNG takes a good part of a second to write: kills land before, during and
// after the writing and the placing.
TEST(PngOutput, AKillAtAnyMomentLeavesTheEarlierFileOrTheWholeNewOne) {
  TempDir dir;
  write_file(dir / "big.pic", picture(2048, 2048, testing_support::random_bytes(2048 * 2048, 5)));
  const std::vector<std::string> args = {"png",     "big.pic", "--kind", "picture",
                                         "--scale", "2",       "-o",     "out.png"};
  // An undisturbed run gives the bytes to compare with. This relies on the same arguments giving
  // the same PNG each time.
  ASSERT_EQ(run_rectool(args, dir.path()).status, 0);
  const std::string whole = read_file(dir / "out.png");
  testing_support::RunOptions in_dir;
  in_dir.cwd = dir.path();
  int killed = 0;
  for (int round = 0; round < 8; ++round) {
    // Every round starts again from the earlier file, so a whole PNG found afterwards was placed
    // by this round's run.
    write_file(dir / "out.png", "earlier");
    // The kill comes after 0, 70, 140 and so on up to 490 ms, with SIGKILL in even rounds and
    // SIGTERM in odd ones. SIGKILL cannot be caught, so no cleanup code of the program runs then.
    pid_t pid = testing_support::spawn(testing_support::tool_path("rectool"), args, in_dir);
    ::usleep(static_cast<useconds_t>(round * 70 * 1000));
    ::kill(pid, round % 2 ? SIGTERM : SIGKILL);
    // The process must be gone before the files are read, or it could still be placing its output.
    int status = testing_support::wait_for(pid);
    killed += status != 0;
    std::string now = read_file(dir / "out.png");
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of PNG.
    EXPECT_TRUE(now == "earlier" || now == whole) << "round " << round << ": " << now.size();
    EXPECT_EQ(leftovers_after_kill(dir.path()), std::vector<std::string>{}) << "round " << round;
  }
  // If every run had finished before its kill, the rounds would have shown nothing about kills.
  EXPECT_GT(killed, 0);
}

TEST(PngOutput, RunsAtOnceOnOneOutputEachLandWhole) {
  TempDir dir;
  write_file(dir / "p.pic", picture(512, 512, testing_support::random_bytes(512 * 512, 9)));
  const std::vector<std::string> args = {"png", "p.pic", "--kind", "picture", "-o", "out.png"};
  ASSERT_EQ(run_rectool(args, dir.path()).status, 0);
  const std::string whole = read_file(dir / "out.png");
  testing_support::RunOptions in_dir;
  in_dir.cwd = dir.path();
  std::vector<pid_t> runs;
  // All six are started before the first is waited for, so that they overlap. They write the same
  // bytes, so the result must equal whole whichever run lands last.
  for (int i = 0; i < 6; ++i)
    runs.push_back(testing_support::spawn(testing_support::tool_path("rectool"), args, in_dir));
  for (pid_t pid : runs)
    EXPECT_EQ(testing_support::wait_for(pid), 0);
  EXPECT_TRUE(read_file(dir / "out.png") == whole);
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// Root may write any file, so the refusal of a file the user may not write is seen as another
// user.
TEST(PngOutput, AnOutputTheUserMayNotWriteIsRefusedAndKept) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  // The folder is open to everyone, and on POSIX renaming over a file asks for write permission on
  // the folder, not on the file. The refusal therefore has to come from a look at out.png itself.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // An empty string means that programs can be run as that user; otherwise it holds the reason,
  // which becomes the skip message.
  if (std::string why = testing_support::cannot_run_as(65534, dir.path()); !why.empty())
    GTEST_SKIP() << why;
  write_file(dir / "p.pic", picture(2, 1, bytes({1, 2})));
  write_file(dir / "out.png", "not yours");
  // The modes are set outright so that the umask does not matter: the other user can read the
  // input, and can read but not write out.png, which belongs to root.
  ASSERT_EQ(::chmod((dir / "p.pic").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir / "out.png").c_str(), 0644), 0);
  testing_support::RunOptions other;
  other.run_as_uid = 65534;
  RunResult r =
      run_rectool({"png", "p.pic", "--kind", "picture", "-o", "out.png"}, dir.path(), other);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: out.png: cannot be replaced (Permission denied)\n");
  EXPECT_EQ(read_file(dir / "out.png"), "not yours");
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// A read-only file (on Windows, one with the read-only attribute) is refused as well. Root
// may write it on Linux, so there the run is another user's.
TEST(PngOutput, AReadOnlyOutputIsRefusedAndKept) {
  TempDir dir;
  write_file(dir / "p.pic", picture(2, 1, bytes({1, 2})));
  write_file(dir / "out.png", "read-only");
  // The mode is changed after the bytes are written, as a user other than root could not write
  // them afterwards.
  ASSERT_EQ(::chmod((dir / "out.png").c_str(), 0444), 0);
  testing_support::RunOptions as_user;
  if (::geteuid() == 0 && !testing_support::programs_under_wine()) {
    // The other user must be able to reach the folder and read the input, so that the mode of
    // out.png is the one thing left to stop the run.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((dir / "p.pic").c_str(), 0644), 0);
    if (std::string why = testing_support::cannot_run_as(65534, dir.path()); !why.empty())
      GTEST_SKIP() << why;
    as_user.run_as_uid = 65534;
  }
  RunResult r =
      run_rectool({"png", "p.pic", "--kind", "picture", "-o", "out.png"}, dir.path(), as_user);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: out.png: cannot be replaced (Permission denied)\n");
  EXPECT_EQ(read_file(dir / "out.png"), "read-only");
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(PngUsage, CommandsAndTheirMistakes) {
  TempDir dir;
  // A run without arguments is no mistake: it prints the usage on stdout and ends with 0, and
  // --help must print the same text.
  RunResult usage = run_rectool({}, dir.path());
  EXPECT_EQ(usage.status, 0);
  for (const char *command : {"png FILE", "import IN.png", "text FILE"})
    EXPECT_NE(usage.out.find(command), std::string::npos) << command;
  EXPECT_EQ(run_rectool({"--help"}, dir.path()).out, usage.out);
  // Among these are an unknown command, a missing file, an unknown option, too few operands, a
  // value that --dither does not take, and -o with no name after it.
  struct Case {
    std::vector<std::string> args;
  } mistakes[] = {{{"paint"}},
                  {{"png"}},
                  {{"png", "missing.rec", "1"}},
                  {{"png", "--bogus", "x"}},
                  {{"import", "only-one.png"}},
                  {{"import", "a.png", "b.pic", "--dither", "ordered"}},
                  {{"text", "x"}},
                  {{"png", "x", "-o"}}};
  for (const Case &c : mistakes) {
    RunResult r = run_rectool(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(count_lines(r.err), 1u) << c.args[0] << ": " << r.err;
    // The usage text must not come along with a mistake: the one line on stderr is all that is
    // said.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(PngInput, APipeOrAFolderIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  // Opening a FIFO for reading normally waits for a writer, and none comes here. The time limit
  // turns such a wait into a failure instead of a test that hangs.
  RunOptions quick;
  quick.timeout_seconds = 10;
  for (const std::vector<std::string> &args : {std::vector<std::string>{"png", "fifo", "1"},
                                               {"png", "folder", "1"},
                                               {"import", "fifo", "out.pic"},
                                               {"text", "fifo", "가"}}) {
    RunResult r = run_rectool(args, dir.path(), quick);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
  }
  EXPECT_FALSE(file_exists(dir / "out.pic"));
}

TEST(PngSheet, ManyPicturesInManyBands) {
  TempDir dir;
  // 200 pictures of 30 x 2: 32 to a band of at most 1024 pixels, 7 bands.
  std::vector<Added> pictures;
  // Picture i is filled with 1 + i, from 1 to 200, so no two are alike and none has the 0 of the
  // gaps. The flag alternates, so both kinds of entry are mixed in every band.
  for (int i = 0; i < 200; ++i)
    pictures.push_back({"P" + std::to_string(i),
                        picture(30, 2, std::string(60, static_cast<char>(1 + i % 200))),
                        i % 2 == 1});
  make_image_record(dir, "MANY.REC", pictures);
  RunResult r = run_rectool({"png", "MANY.REC", "--sheet"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  png_files::IndexedPng png = png_files::read_indexed(dir / "MANY.REC.sheet.png");
  ASSERT_TRUE(png.ok);
  // n pictures of 30 with gaps of 2 between them take 32n - 2 pixels, and the largest n that stays
  // within 1024 is 1026 / 32 = 32. The bands are 200 / 32 rounded up, which is 7.
  const int per_band = (1024 + 2) / 32, bands = (200 + per_band - 1) / per_band;
  // The last picture of a band and the last band have no gap after them, hence the - 2: 1022 wide
  // and 26 high.
  EXPECT_EQ(png.width, per_band * 32 - 2);
  EXPECT_EQ(png.height, bands * 4 - 2);
  // 31 and 32 are the two sides of the first band break, and 199 is the last picture, in a band
  // that is not full.
  for (int i : {0, 1, 31, 32, 133, 199}) {
    int x = (i % per_band) * 32, y = (i / per_band) * 4;
    // The pixel looked at is the bottom right one of each picture, so a picture that is cut short
    // or placed too far left or up is noticed.
    EXPECT_EQ(png.indexes[static_cast<std::size_t>((y + 1) * png.width + x + 29)], 1 + i % 200)
        << i;
  }
}

namespace {

// The picture commands read a record under its shared lock, as check does: while an add holds
// the lock with the file in a state of its own (here, a count that promises more entries than
// there are), png waits, and draws the file as the add left it.
TEST(PngInput, WaitsForAnAddThatHoldsTheRecord) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", sample_pictures());
  std::string whole = read_file(dir / "IMAGES.REC");
  std::string broken = whole;
  // The record has five pictures, so the count now says ten.
  broken[4378] = static_cast<char>(broken[4378] + 5); // the image count, low byte
  // A flock lock belongs to the open file description. O_CLOEXEC keeps the program started below
  // from holding a copy of this descriptor.
  int fd = ::open((dir / "IMAGES.REC").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The lock is taken before the broken bytes go in and let go after the whole ones are back, so a
  // reader that takes the shared lock cannot see the state between.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Written in place through the locked descriptor. Both versions have the same length, so nothing
  // is left over at the end and the file under the name stays the one that is locked.
  ASSERT_EQ(::pwrite(fd, broken.data(), broken.size(), 0), static_cast<ssize_t>(broken.size()));
  testing_support::RunOptions in_dir;
  in_dir.cwd = dir.path();
  pid_t png = testing_support::spawn(testing_support::tool_path("rectool"),
                                     {"png", "IMAGES.REC", "--sheet", "-o", "sheet.png"}, in_dir);
  ::usleep(300 * 1000);
  // The 300 ms give png time to start and reach the lock. Should it be slower, it finds the whole
  // record and the test still passes.
  ASSERT_EQ(::pwrite(fd, whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));
  ::flock(fd, LOCK_UN);
  ::close(fd);
  EXPECT_EQ(testing_support::wait_for(png), 0);
  EXPECT_TRUE(file_exists(dir / "sheet.png"));
}

} // namespace

TEST(PngOutput, DefaultOutputsLandInTheCurrentFolderOnEverySystem) {
  TempDir dir;
  std::filesystem::create_directory(dir / "in");
  make_image_record(dir, "in/IMAGES.REC", {{"DOT", picture(1, 1, bytes({200})), false}});
  // The Windows programs take a backslash as a folder separator, as their users type it.
  std::string record = testing_support::programs_under_wine() ? "in\\IMAGES.REC" : "in/IMAGES.REC";
  RunResult png = run_rectool({"png", record, "1"}, dir.path());
  ASSERT_EQ(png.status, 0) << png.err;
  // The default name is built from the last part of the path, so the PNG lands in the folder of
  // the run and not beside the record. With the backslash left in, the name would be another one.
  EXPECT_TRUE(file_exists(dir / "IMAGES.REC.1.png"));
  EXPECT_FALSE(file_exists(dir / "in/IMAGES.REC.1.png"));
  // extract follows the same rule with a folder, IMAGES.REC.d, in the current folder.
  RunResult extract = run_rectool({"extract", record}, dir.path());
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_TRUE(file_exists(dir / "IMAGES.REC.d/manifest.json"));
}
