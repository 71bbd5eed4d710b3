// The byte-list text: "={" and a line end, then every input byte as an unsigned decimal
// number followed by ",", a line end after every per_line values, then "}" and a line end.
// It reads as an array initialiser that can follow a declaration in C source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace numcast {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kOpenText = "={\r\n";
inline constexpr std::string_view kCloseText = "}\r\n";
// Longest text of one value ("255,"), and of one value with a line end after it.
inline constexpr std::size_t kMaxValueText = 4;
inline constexpr std::size_t kMaxStepText = kMaxValueText + kLineEnd.size();

// per_line from the count text: an optional "+" or "-", then decimal digits or "$" and
// hexadecimal digits, filling the whole text; decimal digits up to 2147483647 and hexadecimal
// up to $FFFFFFFF count. The number is formed in 32 bits and its low 16 bits taken as signed;
// any other text gives 0.
std::int16_t read_per_line(std::string_view text);

struct LineCount {
  std::int16_t per_line = 0;
  std::int16_t on_line = 0; // values on the current line, counted modulo 65536
  std::int64_t total = 0;   // values written in all
};

// Values still to come before the next line end, 1 to 65536. on_line is compared with
// per_line for equality only, so 0 and negative counts put a line end after every
// 65536 + per_line values.
std::uint32_t values_to_line_end(const LineCount &count);

// The count after the first `values` values: the place on the line follows from the number of
// values alone, as every line but the last holds the same number.
LineCount line_count_after(std::int16_t per_line, std::int64_t values);

// The length of the text that put_values() would write for in[0..n), without writing it.
std::size_t text_size(const LineCount &count, const std::uint8_t *in, std::size_t n);

// Writes the text of in[0..n) to out and returns its length; out has room for
// n * kMaxStepText bytes. Line ends come where on_line reaches per_line.
std::size_t put_values(LineCount &count, const std::uint8_t *in, std::size_t n, char *out);

} // namespace numcast
