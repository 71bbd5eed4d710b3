// Palette indexes for RGB pixels: the nearest palette colour in CIELAB (CIE76 distance), the
// lowest index among equal colours, optionally with Floyd-Steinberg error diffusion run in
// serpentine order. Works one row at a time.
#pragma once

#include "palette_levels.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rectool {

struct Lab {
  float l, a, b;
};

// An sRGB colour (D65 white) in CIELAB.
Lab lab_of(std::uint8_t r, std::uint8_t g, std::uint8_t b);
float distance_squared(const Lab &x, const Lab &y);

class NearestColour {
public:
  // `excluded` (an index, or -1) is never given: it stands for transparent pixels.
  explicit NearestColour(const Palette &palette, int excluded = -1);
  std::uint8_t nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b);

private:
  struct Candidate {
    Lab lab;
    std::uint8_t index;
  };
  std::uint8_t search(const Lab &lab) const;

  std::vector<Candidate> by_lightness_; // each distinct colour once, under its lowest index
  std::vector<std::uint32_t> cache_keys_;
  std::vector<std::uint8_t> cache_indexes_;
};

enum class Dither { none, floyd_steinberg };

// Pixels whose alpha is below this become the transparent index.
inline constexpr std::uint8_t kOpaqueFrom = 128;

class Quantiser {
public:
  // With keep_apart, no opaque pixel is given the transparent index, so that a PNG written
  // with that index transparent shows them again as they were.
  Quantiser(const Palette &palette, Dither dither, std::uint8_t transparent, std::size_t width,
            bool keep_apart = false);
  // One row of R G B A bytes, rows in order from the top, into one index per pixel.
  void quantise_row(const std::uint8_t *rgba, std::uint8_t *indexes);

private:
  void plain_row(const std::uint8_t *rgba, std::uint8_t *indexes);
  void diffused_row(const std::uint8_t *rgba, std::uint8_t *indexes);

  Palette palette_;
  NearestColour nearest_;
  Dither dither_;
  std::uint8_t transparent_;
  std::size_t width_;
  std::size_t row_ = 0;
  // Error carried into this row and the next, three channels, one pixel of margin each side.
  std::vector<float> error_here_, error_below_;
};

} // namespace rectool
