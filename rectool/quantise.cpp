#include "quantise.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace rectool {

namespace {

std::array<float, 256> make_linear_table() {
  std::array<float, 256> table{};
  for (int v = 0; v < 256; ++v) {
    double c = v / 255.0;
    table[static_cast<std::size_t>(v)] =
        static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return table;
}

const std::array<float, 256> kLinear = make_linear_table();

// Linear light back to the nearest 8-bit sRGB value, in 4096 steps.
constexpr std::size_t kEncodeSteps = 4096;
std::array<std::uint8_t, kEncodeSteps> make_encode_table() {
  std::array<std::uint8_t, kEncodeSteps> table{};
  for (std::size_t i = 0; i < kEncodeSteps; ++i) {
    double l = double(i) / (kEncodeSteps - 1);
    double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    table[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
  }
  return table;
}

const std::array<std::uint8_t, kEncodeSteps> kEncode = make_encode_table();

constexpr float kErrorBound = 0.5f;

std::uint8_t encode_linear(float l) {
  return kEncode[static_cast<std::size_t>(std::lround(l * (kEncodeSteps - 1)))];
}

float lab_f(float t) {
  constexpr float kDelta = 6.0f / 29.0f;
  return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0f / 29.0f;
}

constexpr unsigned kCacheBits = 18;
constexpr std::uint32_t kCacheValid = 1u << 24;

std::uint32_t cache_slot(std::uint32_t rgb) {
  return (rgb * 2654435761u) >> (32 - kCacheBits);
}

} // namespace

Lab lab_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  float lr = kLinear[r], lg = kLinear[g], lb = kLinear[b];
  float x = (0.4124564f * lr + 0.3575761f * lg + 0.1804375f * lb) / 0.95047f;
  float y = 0.2126729f * lr + 0.7151522f * lg + 0.0721750f * lb;
  float z = (0.0193339f * lr + 0.1191920f * lg + 0.9503041f * lb) / 1.08883f;
  float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

float distance_squared(const Lab &x, const Lab &y) {
  float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

NearestColour::NearestColour(const Palette &palette, int excluded)
    : cache_keys_(std::size_t{1} << kCacheBits), cache_indexes_(std::size_t{1} << kCacheBits) {
  auto taken = [excluded](std::size_t n) { return static_cast<int>(n) == excluded; };
  for (std::size_t n = 0; n < palette.size(); ++n) {
    bool seen = taken(n);
    for (std::size_t m = 0; m < n && !seen; ++m)
      seen = !taken(m) && palette[m] == palette[n];
    if (!seen)
      by_lightness_.push_back(
          {lab_of(palette[n].r, palette[n].g, palette[n].b), static_cast<std::uint8_t>(n)});
  }
  std::sort(by_lightness_.begin(), by_lightness_.end(),
            [](const Candidate &x, const Candidate &y) { return x.lab.l < y.lab.l; });
}

// Walks out from the query's lightness in both directions; a side stops once its lightness
// difference alone is no nearer than the best found.
std::uint8_t NearestColour::search(const Lab &lab) const {
  auto first_above = std::lower_bound(by_lightness_.begin(), by_lightness_.end(), lab.l,
                                      [](const Candidate &c, float l) { return c.lab.l < l; });
  std::ptrdiff_t up = first_above - by_lightness_.begin();
  std::ptrdiff_t down = up - 1;
  auto count = static_cast<std::ptrdiff_t>(by_lightness_.size());
  float best = INFINITY;
  std::uint8_t best_index = 0;
  auto consider = [&](const Candidate &c) {
    float d = distance_squared(lab, c.lab);
    if (d < best || (d == best && c.index < best_index)) {
      best = d;
      best_index = c.index;
    }
  };
  while (up < count || down >= 0) {
    if (up < count) {
      float dl = by_lightness_[static_cast<std::size_t>(up)].lab.l - lab.l;
      if (dl * dl > best)
        up = count;
      else
        consider(by_lightness_[static_cast<std::size_t>(up++)]);
    }
    if (down >= 0) {
      float dl = lab.l - by_lightness_[static_cast<std::size_t>(down)].lab.l;
      if (dl * dl > best)
        down = -1;
      else
        consider(by_lightness_[static_cast<std::size_t>(down--)]);
    }
  }
  return best_index;
}

std::uint8_t NearestColour::nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint32_t rgb = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  std::uint32_t slot = cache_slot(rgb);
  if (cache_keys_[slot] == (rgb | kCacheValid))
    return cache_indexes_[slot];
  std::uint8_t index = search(lab_of(r, g, b));
  cache_keys_[slot] = rgb | kCacheValid;
  cache_indexes_[slot] = index;
  return index;
}

Quantiser::Quantiser(const Palette &palette, Dither dither, std::uint8_t transparent,
                     std::size_t width, bool keep_apart)
    : palette_(palette), nearest_(palette, keep_apart ? transparent : -1), dither_(dither),
      transparent_(transparent), width_(width) {
  if (dither_ == Dither::floyd_steinberg) {
    error_here_.assign((width + 2) * 3, 0.0f);
    error_below_.assign((width + 2) * 3, 0.0f);
  }
}

void Quantiser::quantise_row(const std::uint8_t *rgba, std::uint8_t *indexes) {
  if (dither_ == Dither::none)
    plain_row(rgba, indexes);
  else
    diffused_row(rgba, indexes);
  ++row_;
}

void Quantiser::plain_row(const std::uint8_t *rgba, std::uint8_t *indexes) {
  for (std::size_t x = 0; x < width_; ++x, rgba += 4)
    indexes[x] = rgba[3] < kOpaqueFrom ? transparent_ : nearest_.nearest(rgba[0], rgba[1], rgba[2]);
}

// Even rows run left to right, odd rows right to left; the error of each pixel goes 7/16 on
// along the row and 3/16, 5/16, 1/16 to the row below, behind, under and ahead of it. The
// error is light, not sRGB numbers: what diffusion keeps is the light of an area, as the eye
// averages it. Transparent pixels neither take nor pass on error.
void Quantiser::diffused_row(const std::uint8_t *rgba, std::uint8_t *indexes) {
  std::fill(error_below_.begin(), error_below_.end(), 0.0f);
  bool forward = row_ % 2 == 0;
  std::ptrdiff_t step = forward ? 1 : -1;
  for (std::size_t i = 0; i < width_; ++i) {
    std::size_t x = forward ? i : width_ - 1 - i;
    const std::uint8_t *px = rgba + 4 * x;
    float *here = &error_here_[(x + 1) * 3];
    if (px[3] < kOpaqueFrom) {
      indexes[x] = transparent_;
      continue;
    }
    float want[3];
    std::uint8_t level[3];
    for (int c = 0; c < 3; ++c) {
      // The colour looked up lies in the cube; the error is taken from what was wanted, so
      // that a dark area after a light pixel still pays the light back. It is bounded so that
      // colours outside every mix of the palette cannot pile it up without end.
      want[c] = std::clamp(kLinear[px[c]] + here[c], -kErrorBound, 1.0f + kErrorBound);
      level[c] = encode_linear(std::clamp(want[c], 0.0f, 1.0f));
    }
    std::uint8_t index = nearest_.nearest(level[0], level[1], level[2]);
    indexes[x] = index;
    const Rgb8 &got = palette_[index];
    float error[3] = {want[0] - kLinear[got.r], want[1] - kLinear[got.g], want[2] - kLinear[got.b]};
    float *ahead = here + 3 * step;
    float *below = &error_below_[(x + 1) * 3];
    for (int c = 0; c < 3; ++c) {
      ahead[c] += error[c] * (7.0f / 16);
      below[c - 3 * step] += error[c] * (3.0f / 16);
      below[c] += error[c] * (5.0f / 16);
      below[c + 3 * step] += error[c] * (1.0f / 16);
    }
  }
  std::swap(error_here_, error_below_);
}

} // namespace rectool
