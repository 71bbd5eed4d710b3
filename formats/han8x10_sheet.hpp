// Reads the glyph drawings of the Hangul font into font rows at compile time.
//
// A drawing is a run of bands. A band is ten consecutive lines, one per pixel row (top row
// first); each line holds that row of every glyph of the band, left to right, as 8 characters
// ('#' drawn, '.' blank) with one space between glyphs. A pixel line starts at its first
// character; every other line (labels, empty lines) only separates bands. A malformed drawing
// throws, and since the font is a constant that stops the compilation at the faulty line here.
#pragma once

#include "glyph_cell.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace formats::han8x10_sheet {

inline constexpr std::size_t kCellWidth = kGlyphColumns + 1; // a glyph row and its separating space

using Glyph = std::array<std::uint8_t, kGlyphRows>;

constexpr bool is_pixel(char c) {
  return c == '#' || c == '.';
}

constexpr bool is_pixel_line(std::string_view line) {
  return !line.empty() && is_pixel(line[0]);
}

// Row byte of one 8-character glyph row: the leftmost pixel is bit 7.
constexpr std::uint8_t row_byte(std::string_view pixels) {
  std::uint8_t byte = 0;
  for (std::size_t col = 0; col < kGlyphColumns; ++col) {
    if (!is_pixel(pixels[col]))
      throw "a glyph row must be 8 characters of '#' and '.'";
    if (pixels[col] == '#')
      byte = static_cast<std::uint8_t>(byte | (0x80u >> col));
  }
  return byte;
}

// Number of glyph rows on one pixel line; trailing spaces are allowed.
constexpr std::size_t glyphs_on_line(std::string_view line) {
  std::size_t end = line.find_last_not_of(' ') + 1;
  if ((end + 1) % kCellWidth != 0)
    throw "a pixel line must hold whole 8-character glyph rows with one space between them";
  for (std::size_t gap = kGlyphColumns; gap < end; gap += kCellWidth)
    if (line[gap] != ' ')
      throw "glyph rows on a line must be separated by one space";
  return (end + 1) / kCellWidth;
}

template <std::size_t N> constexpr std::array<Glyph, N> parse(std::string_view drawing) {
  std::array<Glyph, N> glyphs{};
  std::size_t band_start = 0; // first glyph of the band being read
  std::size_t band_width = 0; // glyphs side by side in it
  std::size_t row = 0;        // pixel rows read of it
  while (!drawing.empty()) {
    std::size_t end = drawing.find('\n');
    std::string_view line = drawing.substr(0, end);
    drawing = end == std::string_view::npos ? std::string_view{} : drawing.substr(end + 1);
    if (!is_pixel_line(line)) {
      if (row != 0)
        throw "a band must have exactly ten pixel lines";
      continue;
    }
    std::size_t width = glyphs_on_line(line);
    if (row == 0)
      band_width = width;
    else if (width != band_width)
      throw "every line of a band must hold the same number of glyphs";
    if (band_start + width > N)
      throw "the drawing holds more glyphs than its set";
    for (std::size_t g = 0; g < width; ++g)
      glyphs[band_start + g][row] = row_byte(line.substr(g * kCellWidth, kGlyphColumns));
    if (++row == kGlyphRows) {
      band_start += band_width;
      row = 0;
    }
  }
  if (row != 0)
    throw "a band must have exactly ten pixel lines";
  if (band_start != N)
    throw "the drawing holds fewer glyphs than its set";
  return glyphs;
}

} // namespace formats::han8x10_sheet
