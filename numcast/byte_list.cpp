#include "byte_list.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace numcast {

namespace {

// "0," to "255," as the first bytes of one machine word, the text's length in its last byte:
// one load and one four-byte store per value. The store may run up to two bytes past a short
// text, into room that the next value takes.
constexpr std::size_t kWordBytes = 8;
constexpr int kSizeShift = std::endian::native == std::endian::little ? 56 : 0;

constexpr std::uint64_t value_text(int v) {
  std::array<char, kWordBytes> text{};
  int n = v >= 100 ? 3 : v >= 10 ? 2 : 1;
  for (int i = n - 1, rest = v; i >= 0; --i, rest /= 10)
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
  text[static_cast<std::size_t>(n)] = ',';
  text[kWordBytes - 1] = static_cast<char>(n + 1);
  return std::bit_cast<std::uint64_t>(text);
}

constexpr std::array<std::uint64_t, 256> make_value_texts() {
  std::array<std::uint64_t, 256> table{};
  for (int v = 0; v < 256; ++v)
    table[static_cast<std::size_t>(v)] = value_text(v);
  return table;
}

constexpr std::array<std::uint64_t, 256> kValueTexts = make_value_texts();

std::optional<std::uint32_t> read_decimal(std::string_view digits) {
  if (digits.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 2147483647u)
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> read_hex(std::string_view digits) {
  if (digits.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int d = hex_digit(c);
    if (d < 0)
      return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(d);
    if (value > 0xFFFFFFFFu)
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

char *put_value(std::uint8_t value, char *out) {
  std::uint64_t entry = kValueTexts[value];
  std::memcpy(out, &entry, kMaxValueText);
  return out + ((entry >> kSizeShift) & 0xFF);
}

// Four values a round: the stores stay in order, the table loads run ahead of them.
char *put_run(const std::uint8_t *in, std::size_t n, char *out) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    out = put_value(in[i], out);
    out = put_value(in[i + 1], out);
    out = put_value(in[i + 2], out);
    out = put_value(in[i + 3], out);
  }
  for (; i < n; ++i)
    out = put_value(in[i], out);
  return out;
}

} // namespace

std::int16_t read_per_line(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::optional<std::uint32_t> magnitude =
      !text.empty() && text.front() == '$' ? read_hex(text.substr(1)) : read_decimal(text);
  if (!magnitude)
    return 0;
  std::uint32_t value = negative ? 0u - *magnitude : *magnitude;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::uint32_t values_to_line_end(const LineCount &count) {
  auto left = static_cast<std::uint16_t>(count.per_line - count.on_line);
  return left == 0 ? 65536u : left;
}

LineCount line_count_after(std::int16_t per_line, std::int64_t values) {
  const std::uint32_t whole_line = values_to_line_end(LineCount{per_line, 0, 0});
  auto on_line = static_cast<std::uint16_t>(static_cast<std::uint64_t>(values) % whole_line);
  return {per_line, static_cast<std::int16_t>(on_line), values};
}

// Every value takes two bytes ("0,") and one more for each of its digits past the first;
// counted 32 values a round in small counters that the compiler can keep in vector lanes.
std::size_t text_size(const LineCount &count, const std::uint8_t *in, std::size_t n) {
  constexpr std::size_t kRound = 32;
  std::size_t digits = 0;
  std::size_t i = 0;
  for (; i + kRound <= n; i += kRound) {
    std::uint8_t round = 0;
    for (std::size_t j = 0; j < kRound; ++j)
      round = static_cast<std::uint8_t>(round + (in[i + j] >= 10) + (in[i + j] >= 100));
    digits += round;
  }
  for (; i < n; ++i)
    digits += static_cast<std::size_t>(in[i] >= 10) + (in[i] >= 100);
  std::size_t line_ends = 0;
  if (std::size_t first = values_to_line_end(count); n >= first)
    line_ends = 1 + (n - first) / values_to_line_end(LineCount{count.per_line, 0, 0});
  return 2 * n + digits + line_ends * kLineEnd.size();
}

// The rest of the current line, then whole lines, then the start of the next one. The
// counters live in locals: as far as the compiler knows, stores through out (a char
// pointer) could change them, and it would reload them after every value.
std::size_t put_values(LineCount &count, const std::uint8_t *in, std::size_t n, char *out) {
  LineCount now = count;
  const std::size_t whole_line = values_to_line_end(LineCount{now.per_line, 0, 0});
  char *p = out;
  for (std::size_t line = values_to_line_end(now); n >= line; line = whole_line) {
    p = put_run(in, line, p);
    std::memcpy(p, kLineEnd.data(), kLineEnd.size());
    p += kLineEnd.size();
    in += line;
    n -= line;
    now.total += static_cast<std::int64_t>(line);
    now.on_line = 0;
  }
  p = put_run(in, n, p);
  now.total += static_cast<std::int64_t>(n);
  now.on_line = static_cast<std::int16_t>(static_cast<std::uint16_t>(now.on_line + n));
  count = now;
  return static_cast<std::size_t>(p - out);
}

} // namespace numcast
