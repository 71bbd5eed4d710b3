// rectool png --transparent, the RGBA round trip through import, and "-" for standard input
// and output where rectool reads or writes a PNG.
#include "rectool_run.hpp"

#include <gtest/gtest.h>

#include <png.h>

namespace {

using namespace rectool_tests;
using png_files::PngPlan;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

// The alpha of each pixel of an indexed PNG, through its tRNS chunk.
std::vector<int> alpha_of(const png_files::IndexedPng &png) {
  // A tRNS chunk may be shorter than the palette, and a colour past its end is opaque. An empty
  // palette_alpha thus gives 255 for each pixel.
  std::vector<int> alpha;
  for (std::uint8_t index : png.indexes)
    alpha.push_back(index < png.palette_alpha.size() ? png.palette_alpha[index] : 255);
  return alpha;
}

// Red, clear, opaque black, half-clear white, clear blue: RGBA, 8 bits.
PngPlan rgba_row() {
  PngPlan plan;
  plan.width = 5;
  plan.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  // The alphas are 255, 0, 255, 128 and 10: 128 lies just on the opaque side of the half, while 10
  // is below it and must come back clear although its colour is blue.
  plan.samples = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 128, 0, 0, 255, 10};
  return plan;
}

TEST(PngTransparent, AnRgbaPngImportedComesBackWithItsTransparency) {
  TempDir dir;
  write_file(dir / "in.png", png_files::encode(rgba_row()));
  // Index 0 is black in the built-in palette, so opaque black and the transparent index compete
  // for it; 7 is a pale red that no pixel here has.
  for (int index : {0, 7}) {
    std::string t = std::to_string(index);
    ASSERT_EQ(run_rectool({"import", "in.png", "x.pic", "--transparent", t}, dir.path()).status, 0);
    // Pixels start at byte 4, after the two 16-bit size fields, so in this single row pixel x is
    // pic[4 + x].
    std::string pic = read_file(dir / "x.pic");
    // An opaque pixel never takes the transparent index, even when its colour has it.
    for (std::size_t x : {0u, 2u, 3u})
      EXPECT_NE(static_cast<std::uint8_t>(pic[4 + x]), index) << x;
    RunResult r = run_rectool(
        {"png", "--kind", "picture", "x.pic", "--transparent", t, "-o", "out.png"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    png_files::IndexedPng out = png_files::read_indexed(dir / "out.png");
    ASSERT_TRUE(out.ok);
    // The chunk ends at the transparent index: one entry for 0, eight for 7. Indexes after it are
    // opaque without an entry.
    EXPECT_EQ(out.palette_alpha.size(), static_cast<std::size_t>(index + 1));
    // Partial alpha does not survive in an indexed picture: 128 comes back as 255 and 10 as 0.
    EXPECT_EQ(alpha_of(out), (std::vector<int>{255, 0, 255, 255, 0})) << index;
    EXPECT_EQ(out.palette[out.indexes[2]], (std::array<std::uint8_t, 3>{0, 0, 0}));
  }
}

TEST(PngTransparent, WithoutTheOptionNoTrnsAndAnIndexOutOfRangeIsRefused) {
  TempDir dir;
  write_file(dir / "p.pic", picture(2, 1, pixels_of({0, 5})));
  ASSERT_EQ(run_rectool({"png", "--kind", "picture", "p.pic", "-o", "a.png"}, dir.path()).status,
            0);
  EXPECT_TRUE(png_files::read_indexed(dir / "a.png").palette_alpha.empty());
  // 256 is one past the last palette index, -1 is one before the first, and x is no number.
  for (const char *bad : {"256", "-1", "x"}) {
    RunResult r = run_rectool(
        {"png", "--kind", "picture", "p.pic", "--transparent", bad, "-o", "b.png"}, dir.path());
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_FALSE(file_exists(dir / "b.png"));
  }
}

TEST(PngStreams, MinusWritesThePngToStandardOutputAndReadsOneFromStandardInput) {
  TempDir dir;
  write_file(dir / "p.pic", picture(3, 2, pixels_of({1, 2, 3, 4, 5, 6})));
  RunResult out = run_rectool({"png", "--kind", "picture", "p.pic", "-o", "-"}, dir.path());
  ASSERT_EQ(out.status, 0) << out.err;
  // The eight-byte PNG signature has to come first, so a message printed to standard output ahead
  // of the image would fail here.
  EXPECT_EQ(out.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_FALSE(file_exists(dir / "-"));
  RunOptions fed;
  fed.stdin_data = out.out;
  RunResult in = run_rectool({"import", "-", "back.pic"}, dir.path(), fed);
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, "back.pic: 3 x 2 picture, indexes kept\n");
  // Equal files mean that the size and all six indexes survived, not merely the colours they stand
  // for.
  EXPECT_EQ(read_file(dir / "back.pic"), read_file(dir / "p.pic"));
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(PngStreams, WhatIsNoPngOnStandardInputIsRefusedAndNothingWritten) {
  TempDir dir;
  for (const std::string &fed_bytes : {std::string(), std::string("not a png at all")}) {
    RunOptions fed;
    fed.stdin_data = fed_bytes;
    fed.stdin_closed = fed_bytes.empty();
    RunResult r = run_rectool({"import", "-", "x.pic"}, dir.path(), fed);
    EXPECT_EQ(r.status, 1);
    // Searching back from position 0 can match only at the start, so this is a prefix test that
    // lets more text follow.
    EXPECT_EQ(r.err.rfind("rectool: standard input: is not a PNG", 0), 0u) << r.err;
    EXPECT_FALSE(file_exists(dir / "x.pic"));
  }
}

// A terminal would only be garbled by a PNG, and holds none to read.
TEST(PngStreams, ATerminalIsRefusedOnEitherSide) {
  TempDir dir;
  write_file(dir / "p.pic", picture(1, 1, pixels_of({1})));
  RunOptions options;
  // These runs bypass run_rectool, which would set the folder itself.
  options.cwd = dir.path();
  RunResult out =
      testing_support::run_on_terminal(testing_support::tool_path("rectool"),
                                       {"png", "--kind", "picture", "p.pic", "-o", "-"}, options);
  EXPECT_EQ(out.status, 1);
  // The message is looked for in out here, not in err as in the piped runs.
  EXPECT_NE(out.out.find("standard output: is a terminal"), std::string::npos) << out.out;
  RunResult in = testing_support::run_on_terminal(testing_support::tool_path("rectool"),
                                                  {"import", "-", "x.pic"}, options);
  EXPECT_EQ(in.status, 1);
  EXPECT_NE(in.out.find("standard input: is a terminal"), std::string::npos) << in.out;
  EXPECT_FALSE(file_exists(dir / "x.pic"));
}

} // namespace
