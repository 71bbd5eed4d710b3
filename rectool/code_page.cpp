/*
 * Turns raw name bytes into UTF-8 or hexadecimal text, reads hexadecimal back into bytes, and
 * trims zero-terminated fields.
 */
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

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

// An odd length fails with `out` untouched, but a bad digit fails after `out` was cleared and
// perhaps partly filled. "4a" gives 4 * 16 + 10 = 74.
bool bytes_of_hex(const std::string &hex, std::string &out) {
  if (hex.size() % 2 != 0)
    return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// Returns a view into `field`, not a copy, so the bytes must outlive it. Without a zero the whole
// field comes back.
std::span<const std::uint8_t> up_to_zero(std::span<const std::uint8_t> field) {
  auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
  return field.first(static_cast<std::size_t>(zero - field.begin()));
}

} // namespace rectool
