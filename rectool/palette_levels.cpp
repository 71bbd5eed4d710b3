/*
 * Converts whole palettes from 6-bit levels to 8-bit colours and finds levels that do not fit in 6
 * bits.
 */
#include "palette_levels.hpp"

#include "formats/palette.hpp"

namespace rectool {

// Proves at compile time that all 64 levels survive the round trip: level 1 becomes 286 / 63 = 4,
// and 4 comes back as 379 / 255 = 1.
static_assert([] {
  for (int level = 0; level <= kMaxLevel; ++level)
    if (level_from_8bit(level_to_8bit(static_cast<std::uint8_t>(level))) != level)
      return false;
  return level_to_8bit(63) == 255 && level_to_8bit(0) == 0;
}());

int first_colour_beyond_6bit(const PaletteLevels &levels) {
  // Three levels make a colour, so a bad level at index 7 reports colour 2.
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i] > kMaxLevel)
      return static_cast<int>(i / 3);
  return -1;
}

Palette palette_from_levels(const PaletteLevels &levels) {
  Palette palette{};
  for (std::size_t n = 0; n < kPaletteColours; ++n)
    palette[n] = {level_to_8bit(levels[3 * n]), level_to_8bit(levels[3 * n + 1]),
                  level_to_8bit(levels[3 * n + 2])};
  return palette;
}

Palette built_in_palette() {
  PaletteLevels levels{};
  for (std::size_t i = 0; i < levels.size(); ++i)
    levels[i] = formats::kPaletteTable[i];
  return palette_from_levels(levels);
}

} // namespace rectool
