#include "picture.hpp"

#include "host/le.hpp"

namespace formats::picture {

std::optional<Head> parse_head(std::span<const std::uint8_t> start) {
  if (start.size() < kHeadSize)
    return std::nullopt;
  return Head{host::get_i16(&start[kXOffset]), host::get_i16(&start[kYOffset])};
}

} // namespace formats::picture
