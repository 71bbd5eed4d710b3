// The built-in 8x10 Hangul letter-part font written into every new image record file.
// Placeholder: only the blank layout; the glyphs are drawn in a later change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace picbind {

inline constexpr std::size_t kGlyphRows = 10;
inline constexpr std::size_t kGlyphCount = 360;

inline constexpr std::array<std::uint8_t, kGlyphRows * kGlyphCount> HAN8X10{};

} // namespace picbind
