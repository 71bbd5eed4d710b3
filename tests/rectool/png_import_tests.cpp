// rectool import: every kind of PNG to the expected indexes of the palette.
#include "rectool/palette_levels.hpp"
#include "rectool/picture_import.hpp"
#include "rectool_run.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <unistd.h>

using namespace rectool_tests;
using png_files::PngPlan;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

using Colour = std::array<std::uint8_t, 3>;

// Colours of the built-in palette and the lowest index that holds each.
constexpr Colour kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255},
    kGrey231{231, 231, 231}, kGold{255, 223, 32};
// 4 x 2: black, white, red, blue / grey 57, gold 71, a near red, a near white.
const std::vector<Colour> kFixture = {kBlack,   kWhite, kRed,        kBlue,
                                      kGrey231, kGold,  {250, 5, 5}, {250, 250, 250}};
const std::vector<int> kFixtureIndexes = {0, 1, 11, 88, 2, 71, 11, 1};

// A plan of this shape and kind, its samples still to come.
PngPlan plan_of(int width, int height, int colour_type, int depth = 8) {
  PngPlan plan;
  plan.width = width;
  plan.height = height;
  plan.colour_type = colour_type;
  plan.bit_depth = depth;
  return plan;
}

PngPlan rgb_plan(int depth, bool alpha, bool interlaced) {
  PngPlan plan = plan_of(4, 2, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, depth);
  plan.interlaced = interlaced;
  int scale = depth == 16 ? 257 : 1;
  for (std::size_t i = 0; i < kFixture.size(); ++i) {
    for (std::uint8_t v : kFixture[i])
      plan.samples.push_back(static_cast<std::uint16_t>(v * scale));
    if (alpha) // the last pixel just transparent, the one before just opaque
      plan.samples.push_back(static_cast<std::uint16_t>((i == 7   ? 127
                                                         : i == 6 ? 128
                                                                  : 255) *
                                                        scale));
  }
  return plan;
}

// Grey levels of the palette's first greys: 0 -> 0, 255 -> 1, 231 -> 2, 194 -> 3, 154 -> 4,
// 109 -> 5, 61 -> 6.
PngPlan grey_plan(int depth, bool alpha) {
  PngPlan plan = plan_of(4, 2, alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY, depth);
  int scale = depth == 16 ? 257 : 1;
  int levels[] = {0, 255, 231, 194, 154, 109, 61, 0};
  for (int i = 0; i < 8; ++i) {
    plan.samples.push_back(static_cast<std::uint16_t>(levels[i] * scale));
    if (alpha)
      plan.samples.push_back(static_cast<std::uint16_t>(i == 3 ? 0 : 255 * scale));
  }
  return plan;
}

PngPlan one_bit_grey() {
  PngPlan plan = plan_of(3, 1, PNG_COLOR_TYPE_GRAY, 1);
  plan.samples = {1, 0, 1};
  return plan;
}

PngPlan grey_with_key() {
  PngPlan plan = grey_plan(8, false);
  plan.colour_key = true;
  plan.key = {255, 0, 0};
  return plan;
}

// Indexed, with a palette of its own that is not the target's.
PngPlan foreign_indexed(int depth) {
  PngPlan plan = plan_of(4, 1, PNG_COLOR_TYPE_PALETTE, depth);
  plan.palette = {kRed, kWhite, kBlue};
  plan.samples = {0, 1, 2, 1};
  return plan;
}

std::vector<Colour> built_in_colours(std::size_t n) {
  rectool::Palette p = rectool::built_in_palette();
  std::vector<Colour> colours;
  for (std::size_t i = 0; i < n; ++i)
    colours.push_back({p[i].r, p[i].g, p[i].b});
  return colours;
}

// Indexed in the target palette: the indexes stay, duplicates of a colour included.
PngPlan own_indexed(std::size_t colours, int depth, std::vector<std::uint16_t> samples) {
  PngPlan plan = plan_of(static_cast<int>(samples.size()), 1, PNG_COLOR_TYPE_PALETTE, depth);
  plan.palette = built_in_colours(colours);
  plan.samples = std::move(samples);
  return plan;
}

struct ImportCase {
  const char *what;
  PngPlan plan;
  std::vector<std::string> options;
  std::vector<int> indexes;
};

std::vector<ImportCase> import_cases() {
  std::vector<int> with_alpha = kFixtureIndexes;
  with_alpha[7] = 9; // alpha 127, --transparent 9; alpha 128 at [6] stays opaque
  std::vector<int> greys = {0, 1, 2, 3, 4, 5, 6, 0};
  std::vector<int> greys_alpha = greys;
  greys_alpha[3] = 0;
  // Opaque black keeps clear of the transparent index 0: the next black, 94.
  greys_alpha[0] = greys_alpha[7] = 94;
  std::vector<int> keyed = greys;
  keyed[1] = 42;
  PngPlan own_transparent = own_indexed(256, 8, {5, 85, 92, 255});
  own_transparent.palette_alpha = {255, 255, 255, 255, 255, 0};
  return {
      {"RGB 8", rgb_plan(8, false, false), {}, kFixtureIndexes},
      {"RGB 16", rgb_plan(16, false, false), {}, kFixtureIndexes},
      {"RGB 8 interlaced", rgb_plan(8, false, true), {}, kFixtureIndexes},
      {"RGBA 8", rgb_plan(8, true, false), {"--transparent", "9"}, with_alpha},
      {"RGBA 16", rgb_plan(16, true, false), {"--transparent", "9"}, with_alpha},
      {"RGBA 16 interlaced", rgb_plan(16, true, true), {"--transparent", "9"}, with_alpha},
      {"grey 8", grey_plan(8, false), {}, greys},
      {"grey 16", grey_plan(16, false), {}, greys},
      {"grey 1", one_bit_grey(), {}, {1, 0, 1}},
      {"grey alpha 8", grey_plan(8, true), {}, greys_alpha},
      {"grey alpha 16", grey_plan(16, true), {}, greys_alpha},
      {"grey with a tRNS colour key", grey_with_key(), {"--transparent", "42"}, keyed},
      {"indexed 8, own palette", foreign_indexed(8), {}, {11, 1, 88, 1}},
      {"indexed 2, own palette", foreign_indexed(2), {}, {11, 1, 88, 1}},
      {"indexed in the target palette keeps duplicates",
       own_indexed(256, 8, {85, 92, 1, 90, 88}),
       {},
       {85, 92, 1, 90, 88}},
      {"indexed 4 in the first 16 colours", own_indexed(16, 4, {15, 0, 7, 1}), {}, {15, 0, 7, 1}},
      {"indexed in the target palette with tRNS",
       own_transparent,
       {"--transparent", "3"},
       {3, 85, 92, 255}},
  };
}

} // namespace

TEST(PngImport, EveryKindOfPngGivesTheExpectedIndexes) {
  for (const ImportCase &c : import_cases()) {
    TempDir dir;
    write_file(dir / "in.png", png_files::encode(c.plan));
    std::vector<std::string> args = {"import", "in.png", "out.pic"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run_rectool(args, dir.path());
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(read_file(dir / "out.pic"),
              picture(c.plan.width, c.plan.height, pixels_of(c.indexes)))
        << c.what;
  }
}

TEST(PngImport, TakesTheTargetPaletteFromARecord) {
  TempDir dir;
  make_image_record(dir, "IMAGES.REC", {{"A", picture(1, 1, "\x01"), false}});
  // In this record colour 3 is pure red, ahead of colour 11.
  std::string record = read_file(dir / "IMAGES.REC");
  record.replace(kPaletteOffset + 9, 3, testing_support::bytes({63, 0, 0}));
  write_file(dir / "IMAGES.REC", record);
  write_file(dir / "in.png", png_files::encode(rgb_plan(8, false, false)));
  ASSERT_EQ(
      run_rectool({"import", "in.png", "out.pic", "--palette", "IMAGES.REC"}, dir.path()).status,
      0);
  std::vector<int> expected = kFixtureIndexes;
  expected[2] = expected[6] = 3;
  EXPECT_EQ(read_file(dir / "out.pic"), picture(4, 2, pixels_of(expected)));
  // A palette level above 63 is refused.
  record.replace(kPaletteOffset + 9, 1, "\x40");
  write_file(dir / "BAD.REC", record);
  RunResult bad = run_rectool({"import", "in.png", "out2.pic", "--palette", "BAD.REC"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("colour 3"), std::string::npos) << bad.err;
  EXPECT_FALSE(file_exists(dir / "out2.pic"));
}

TEST(PngImport, DitheringKeepsTheMeanOfAFlatColour) {
  TempDir dir;
  // A flat colour between palette colours: plain nearest gives one index everywhere, the
  // dithered picture a mix.
  PngPlan plan = plan_of(32, 32, PNG_COLOR_TYPE_RGB);
  for (int i = 0; i < 32 * 32; ++i)
    plan.samples.insert(plan.samples.end(), {200, 120, 40});
  write_file(dir / "in.png", png_files::encode(plan));
  ASSERT_EQ(run_rectool({"import", "in.png", "plain.pic"}, dir.path()).status, 0);
  ASSERT_EQ(run_rectool({"import", "in.png", "fs.pic", "--dither", "fs"}, dir.path()).status, 0);
  rectool::Palette palette = rectool::built_in_palette();
  auto light = [](double v) { return std::pow((v / 255 + 0.055) / 1.055, 2.4); };
  // How far the mean light of the picture lies from the colour's, summed over R, G and B.
  auto mean_error = [&](const std::string &pic) {
    double r = 0, g = 0, b = 0;
    std::set<int> used;
    for (std::size_t i = 4; i < pic.size(); ++i) {
      const rectool::Rgb8 &c = palette[static_cast<unsigned char>(pic[i])];
      r += light(c.r);
      g += light(c.g);
      b += light(c.b);
      used.insert(static_cast<unsigned char>(pic[i]));
    }
    double n = static_cast<double>(pic.size() - 4);
    return std::make_pair(std::abs(r / n - light(200)) + std::abs(g / n - light(120)) +
                              std::abs(b / n - light(40)),
                          used.size());
  };
  auto [plain_error, plain_used] = mean_error(read_file(dir / "plain.pic"));
  auto [fs_error, fs_used] = mean_error(read_file(dir / "fs.pic"));
  EXPECT_EQ(plain_used, 1u);
  EXPECT_GT(fs_used, 1u);
  EXPECT_LT(fs_error, plain_error / 2);
  EXPECT_LT(fs_error, 0.01);
}

TEST(PngImport, SidesUpTo32767AreTaken) {
  struct Case {
    int width, height;
    int status;
  } cases[] = {{32767, 1, 0}, {1, 32767, 0}, {32768, 1, 1}, {1, 40000, 1}};
  for (const Case &c : cases) {
    TempDir dir;
    PngPlan plan = plan_of(c.width, c.height, PNG_COLOR_TYPE_GRAY, 1);
    plan.samples.assign(static_cast<std::size_t>(c.width) * c.height, 1);
    write_file(dir / "in.png", png_files::encode(plan));
    RunResult r = run_rectool({"import", "in.png", "out.pic"}, dir.path());
    EXPECT_EQ(r.status, c.status) << c.width << "x" << c.height << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(testing_support::size_of(dir / "out.pic"), 4LL + c.width * c.height);
    } else {
      EXPECT_NE(r.err.find("32767 x 32767"), std::string::npos) << r.err;
      EXPECT_EQ(count_lines(r.err), 1u);
      EXPECT_FALSE(file_exists(dir / "out.pic"));
    }
  }
}

TEST(PngImport, ALargeInterlacedPictureComesOutAsTheSamePictureUninterlaced) {
  // 4200 x 4200 held as RGBA would be 67 MiB: the import holds a row of each pass instead.
  TempDir dir;
  PngPlan plan = plan_of(4200, 4200, PNG_COLOR_TYPE_GRAY, 1);
  plan.samples.resize(static_cast<std::size_t>(plan.width) * plan.height);
  for (int y = 0; y < plan.height; ++y)
    for (int x = 0; x < plan.width; ++x)
      plan.samples[static_cast<std::size_t>(y) * plan.width + x] = (x * 7 + y * 13) % 11 == 0;
  write_file(dir / "flat.png", png_files::encode(plan));
  plan.interlaced = true;
  write_file(dir / "interlaced.png", png_files::encode(plan));
  ASSERT_EQ(run_rectool({"import", "flat.png", "flat.pic"}, dir.path()).status, 0);
  RunResult r = run_rectool({"import", "interlaced.png", "interlaced.pic"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(dir / "flat.pic") == read_file(dir / "interlaced.pic"));
  EXPECT_LT(r.peak_rss_kib, 160 * 1024);
}

namespace {

// What this process has read so far, by every read call (Linux's rchar).
long long bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    long long value = 0;
    io >> value;
    if (key == "rchar:")
      return value;
  }
  return -1;
}

} // namespace

// An interlaced picture is decoded a fixed number of times whatever its height: once per pass
// reader, which read less than two files' worth together. 32767 x 2048 rows held as RGBA are
// four times what the import once held at a time, and it read the file once per such band.
TEST(PngImport, AnInterlacedPictureIsReadLessThanTwiceOverWhateverItsSize) {
  TempDir dir;
  PngPlan plan = plan_of(32767, 2048, PNG_COLOR_TYPE_GRAY, 1);
  plan.samples.resize(static_cast<std::size_t>(plan.width) * plan.height);
  std::mt19937 noise(5);
  for (std::uint16_t &sample : plan.samples)
    sample = noise() & 1; // does not compress: the file is as large as its pixels
  plan.interlaced = true;
  write_file(dir / "in.png", png_files::encode(plan));
  const long long size = testing_support::size_of(dir / "in.png");
  int fd = ::open((dir / "in.png").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  rectool::ImportSettings settings;
  settings.palette = rectool::built_in_palette();
  rectool::PictureImport import;
  const long long before = bytes_read_so_far();
  ASSERT_GE(before, 0) << "no /proc/self/io";
  ASSERT_TRUE(import.open(fd, size, settings)) << import.error();
  std::uint32_t rows = 0;
  ASSERT_TRUE(import.convert([&](const std::uint8_t *, std::size_t n) {
    rows += n == 32767u;
    return true;
  })) << import.error();
  const long long read = bytes_read_so_far() - before;
  ::close(fd);
  EXPECT_EQ(rows, 2048u);
  EXPECT_LT(read, 2 * size + (1 << 20))
      << "read " << read << " bytes of a " << size << "-byte file";
}
