#include "picture.hpp"

#include "host/le.hpp"

namespace formats::picture {

std::optional<Head> parse_head(std::span<const std::uint8_t> start) {
  if (start.size() < kHeadSize)
    return std::nullopt;
  return Head{host::get_i16(&start[kXOffset]), host::get_i16(&start[kYOffset])};
}

std::array<std::uint8_t, kHeadSize> encode_head(const Head &head) {
  std::array<std::uint8_t, kHeadSize> out{};
  host::put_u16(&out[kXOffset], static_cast<std::uint16_t>(head.x));
  host::put_u16(&out[kYOffset], static_cast<std::uint16_t>(head.y));
  return out;
}

} // namespace formats::picture
