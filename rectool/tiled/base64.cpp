/*
 * Converts between bytes and base64 text in 24-bit groups, four characters of six bits for three
 * bytes. The decoder's table is built at compile time from the alphabet string that the encoder
 * indexes, so the two cannot drift apart. Decoding skips white space, accepts missing padding and
 * writes as it goes, so after a fault the output holds the groups completed before it.
 */
#include "base64.hpp"

#include <array>

namespace rectool::tiled {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the real values, 0 to 63.
constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> value_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto &v : table)
    v = kNotBase64;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr std::array<std::uint8_t, 256> kValues = value_table();

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

Base64Fault base64_decode(std::string_view text, std::vector<std::uint8_t> &out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int held = 0, padding = 0;
  for (char c : text) {
    if (is_space(c))
      continue;
    // In "QQ==" held stays 2 while padding grows to 2; a third "=" finds 2 + 2 = 4 and is refused.
    if (c == '=') {
      // Padding fills the last group only: after it, nothing but more padding.
      if (held < 2 || held + padding >= 4)
        return Base64Fault::bad_character;
      ++padding;
      continue;
    }
    std::uint8_t value = kValues[static_cast<unsigned char>(c)];
    if (value == kNotBase64 || padding > 0)
      return Base64Fault::bad_character;
    group = group << 6 | value;
    if (++held == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      held = 0;
    }
  }
  if (held == 0)
    return padding == 0 ? Base64Fault::none : Base64Fault::bad_character;
  // A last group of two or three characters, padded or not, holds one or two bytes.
  if (held == 1 || (padding > 0 && held + padding != 4))
    return Base64Fault::cut;
  // Moves the bits to where a full group has them: "QQ" gives 16 << 6 | 16 = 1040, shifted by 12
  // it is 4259840, and its top byte is 65.
  group <<= 6 * (4 - held);
  out.push_back(static_cast<std::uint8_t>(group >> 16));
  if (held == 3)
    out.push_back(static_cast<std::uint8_t>(group >> 8));
  return Base64Fault::none;
}

std::string base64_encode(const std::uint8_t *data, std::size_t n) {
  std::string text;
  // Rounds up to whole groups: 4 bytes need 8 characters.
  text.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < n)
      group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < n)
      group |= data[i + 2];
    std::size_t chars = (n - i >= 3 ? 3 : n - i) + 1; // one or two bytes fill two or three
    for (std::size_t k = 0; k < 4; ++k)
      text += k < chars ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

} // namespace rectool::tiled
