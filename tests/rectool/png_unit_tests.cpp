// The pieces of the picture commands that have logic of their own: the level scaling and the
// quantiser.
#include "rectool/palette_levels.hpp"
#include "rectool/quantise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using rectool::Palette;
using rectool::Rgb8;

namespace {

Palette palette_of(const std::vector<Rgb8> &colours) {
  Palette palette{};
  // The rest repeat the last colour, so they never win over it (a higher index).
  for (std::size_t n = 0; n < palette.size(); ++n)
    palette[n] = colours[std::min(n, colours.size() - 1)];
  return palette;
}

} // namespace

TEST(PngPaletteLevels, SixBitLevelsScaleToEightBitsAndBack) {
  struct Case {
    int level, value;
  } cases[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  for (const Case &c : cases)
    EXPECT_EQ(rectool::level_to_8bit(static_cast<std::uint8_t>(c.level)), c.value) << c.level;
  for (int level = 0; level <= 63; ++level)
    EXPECT_EQ(rectool::level_from_8bit(rectool::level_to_8bit(static_cast<std::uint8_t>(level))),
              level);
  // Every 8-bit value goes to the level whose 8-bit value is nearest.
  for (int v = 0; v < 256; ++v) {
    int level = rectool::level_from_8bit(static_cast<std::uint8_t>(v));
    for (int other = 0; other <= 63; ++other)
      EXPECT_LE(std::abs(rectool::level_to_8bit(static_cast<std::uint8_t>(level)) - v),
                std::abs(rectool::level_to_8bit(static_cast<std::uint8_t>(other)) - v))
          << v;
  }
}

TEST(PngPaletteLevels, BuiltInPaletteIsTheRecordsPaletteScaled) {
  Palette p = rectool::built_in_palette();
  EXPECT_EQ(p[0], (Rgb8{0, 0, 0}));
  EXPECT_EQ(p[11], (Rgb8{255, 0, 0}));
  EXPECT_EQ(p[255], (Rgb8{255, 255, 255}));
  EXPECT_EQ(p[7], (Rgb8{255, 219, 219})); // 63, 54, 54
}

TEST(PngNearestColour, IsNearestByLightnessAsTheEyeSeesItNotByRgbDistance) {
  // Mid grey in sRGB numbers (127) is lighter than CIELAB's middle (L* 50 lies at 119): by
  // RGB distance 120 to 127 would go to black, by CIELAB to white.
  rectool::NearestColour nearest(palette_of({{0, 0, 0}, {255, 255, 255}}));
  EXPECT_EQ(nearest.nearest(118, 118, 118), 0);
  for (std::uint8_t v : {120, 124, 127})
    EXPECT_EQ(nearest.nearest(v, v, v), 1) << int(v);
}

TEST(PngNearestColour, TakesTheLowestIndexAmongEqualColours) {
  rectool::NearestColour built_in(rectool::built_in_palette());
  struct Case {
    Rgb8 colour;
    int index;
  } cases[] = {
      {{255, 255, 255}, 1}, // white at 1, 85, 92, 96, 127, 128, 144, 176, 208, 224, 255
      {{0, 0, 0}, 0},       // black at 0 and many more
      {{0, 0, 255}, 88},    // 88 and 90 are both (0, 0, 63)
      {{250, 5, 5}, 11},    {{166, 125, 20}, 73}, // 73 and 76 are both (41, 31, 5)
  };
  for (const Case &c : cases)
    EXPECT_EQ(built_in.nearest(c.colour.r, c.colour.g, c.colour.b), c.index)
        << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
  // Asked again (from the cache) the answer is the same.
  EXPECT_EQ(built_in.nearest(0, 0, 255), 88);
}

TEST(PngNearestColour, AgreesWithASearchOfEveryColour) {
  Palette palette = rectool::built_in_palette();
  rectool::NearestColour nearest(palette);
  std::uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    auto r = static_cast<std::uint8_t>(seed >> 24), g = static_cast<std::uint8_t>(seed >> 16),
         b = static_cast<std::uint8_t>(seed >> 8);
    rectool::Lab want = rectool::lab_of(r, g, b);
    float best = INFINITY;
    int best_index = -1;
    for (int n = 0; n < 256; ++n) {
      float d =
          rectool::distance_squared(want, rectool::lab_of(palette[static_cast<std::size_t>(n)].r,
                                                          palette[static_cast<std::size_t>(n)].g,
                                                          palette[static_cast<std::size_t>(n)].b));
      if (d < best) {
        best = d;
        best_index = n;
      }
    }
    ASSERT_EQ(nearest.nearest(r, g, b), best_index) << int(r) << "," << int(g) << "," << int(b);
  }
}

namespace {

std::vector<std::uint8_t> quantise(const Palette &palette, rectool::Dither dither,
                                   const std::vector<std::uint8_t> &rgba, int width, int height,
                                   std::uint8_t transparent = 0) {
  rectool::Quantiser q(palette, dither, transparent, static_cast<std::size_t>(width));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    q.quantise_row(&rgba[static_cast<std::size_t>(y) * width * 4],
                   &out[static_cast<std::size_t>(y) * width]);
  return out;
}

std::vector<std::uint8_t> flat(int width, int height, Rgb8 c, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = c.r;
    rgba[i + 1] = c.g;
    rgba[i + 2] = c.b;
    rgba[i + 3] = alpha;
  }
  return rgba;
}

} // namespace

TEST(PngQuantiser, AlphaBelowHalfBecomesTheTransparentIndex) {
  Palette palette = rectool::built_in_palette();
  for (rectool::Dither dither : {rectool::Dither::none, rectool::Dither::floyd_steinberg}) {
    std::vector<std::uint8_t> rgba = {255, 0, 0, 127, 255, 0, 0, 128, 255, 0, 0, 0, 255, 0, 0, 255};
    EXPECT_EQ(quantise(palette, dither, rgba, 4, 1, 7), (std::vector<std::uint8_t>{7, 11, 7, 11}));
  }
}

TEST(PngQuantiser, DitheringKeepsTheLightOfAFlatArea) {
  // A dark grey between black and white: plain nearest gives all black, diffusion a mix that
  // gives out as much light as the grey (light, not sRGB numbers, is what adds up).
  Palette palette = palette_of({{0, 0, 0}, {255, 255, 255}});
  const int w = 64, h = 64;
  std::vector<std::uint8_t> plain =
      quantise(palette, rectool::Dither::none, flat(w, h, {64, 64, 64}), w, h);
  std::vector<std::uint8_t> dithered =
      quantise(palette, rectool::Dither::floyd_steinberg, flat(w, h, {64, 64, 64}), w, h);
  double plain_white = 0, dithered_white = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain_white += plain[i];
    dithered_white += dithered[i];
  }
  double light_of_64 = std::pow((64 / 255.0 + 0.055) / 1.055, 2.4); // 0.0513
  EXPECT_EQ(plain_white, 0);
  EXPECT_NEAR(dithered_white / static_cast<double>(dithered.size()), light_of_64, 0.003);
}

TEST(PngQuantiser, DitheringRunsOddRowsRightToLeft) {
  // Grey 90 (light 0.102) in black and white, 2 x 2. Row 1 left to right: black, then 0.147
  // (7/16 of the error on), black. Row 2 carries 0.060 under the first pixel and 0.052 under
  // the second. Taken right to left it gives black at 0.154, whose error makes 0.229 white at
  // its left; taken left to right it would give black at 0.162, then white at 0.225.
  Palette palette = palette_of({{0, 0, 0}, {255, 255, 255}});
  EXPECT_EQ(quantise(palette, rectool::Dither::floyd_steinberg, flat(2, 2, {90, 90, 90}), 2, 2),
            (std::vector<std::uint8_t>{0, 0, 1, 0}));
}
