// A picture file as the image tool reads it: two ints, x and y size, then the picture data to
// the end of the file. The sizes bound nothing; only compression keeps them apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace formats::picture {

inline constexpr std::size_t kXOffset = 0;
inline constexpr std::size_t kYOffset = 2;
inline constexpr std::size_t kHeadSize = 4; // copied unchanged ahead of a zero-run stream

struct Head {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// The head from a picture's first bytes; nothing when fewer than 4 are given.
std::optional<Head> parse_head(std::span<const std::uint8_t> start);
// The 4 bytes of a head.
std::array<std::uint8_t, kHeadSize> encode_head(const Head &head);

} // namespace formats::picture
