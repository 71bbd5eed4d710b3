#include "code_page.hpp"

#include "formats/cp437.hpp"

#include <algorithm>

namespace rectool {

std::string cp437_text(std::span<const std::uint8_t> bytes, bool glyphs) {
  std::string out;
  for (std::uint8_t b : bytes)
    formats::append_utf8(out, formats::cp437_char(b, glyphs));
  return out;
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::span<const std::uint8_t> up_to_zero(std::span<const std::uint8_t> field) {
  auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
  return field.first(static_cast<std::size_t>(zero - field.begin()));
}

} // namespace rectool
