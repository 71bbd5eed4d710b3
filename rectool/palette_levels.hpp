// The palette of a record holds 6-bit VGA levels; PNG colours are 8-bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rectool {

struct Rgb8 {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb8 &, const Rgb8 &) = default;
};

inline constexpr std::size_t kPaletteColours = 256;
inline constexpr std::uint8_t kMaxLevel = 63;
using Palette = std::array<Rgb8, kPaletteColours>;
using PaletteLevels = std::array<std::uint8_t, 3 * kPaletteColours>;

// 63 gives 255 and 0 gives 0, every level to its nearest 8-bit value.
constexpr std::uint8_t level_to_8bit(std::uint8_t level) {
  return static_cast<std::uint8_t>((level * 255 + 31) / 63);
}
// The level nearest to an 8-bit value; undoes level_to_8bit exactly.
constexpr std::uint8_t level_from_8bit(std::uint8_t value) {
  return static_cast<std::uint8_t>((value * 63 + 127) / 255);
}

// The first colour whose level lies above 63, or -1 when every level is a 6-bit one.
int first_colour_beyond_6bit(const PaletteLevels &levels);
// Levels must all be 6-bit.
Palette palette_from_levels(const PaletteLevels &levels);
// The built-in palette of new image records.
Palette built_in_palette();

} // namespace rectool
