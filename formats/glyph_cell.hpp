// The cell of one glyph of the record's font: 8 pixels wide (one byte a row, bit 7 leftmost)
// and 10 rows high. Every reader, drawer and writer of glyphs takes its size from here.
#pragma once

#include <cstddef>

namespace formats {

inline constexpr std::size_t kGlyphColumns = 8;
inline constexpr std::size_t kGlyphRows = 10;

} // namespace formats
