// Console text of the tools. Their own texts use code page 437 line, shade and square bytes;
// those go out raw to files and pipes, and as the same characters in UTF-8 to a terminal whose
// locale is UTF-8. Text that comes from the user is never passed through here.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host {

inline constexpr unsigned char kCpLine = 0xC4;
inline constexpr unsigned char kCpLight = 0xB0;
inline constexpr unsigned char kCpMedium = 0xB1;
inline constexpr unsigned char kCpDark = 0xB2;
inline constexpr unsigned char kCpSquare = 0xFE;

// n copies of one code page 437 byte.
std::string cp437_run(unsigned char byte, std::size_t n);

// Writes the tool's own text, translating code page 437 bytes when the stream is a UTF-8
// terminal. Returns false when the stream reports a write error.
bool put_own(std::FILE *stream, std::string_view text);

// The record tools' three-line banner: a rule of 77 lines, the shaded title line, the rule.
std::string record_banner(std::string_view title);
// The rule of 77 line characters and a line end.
std::string rule_line();

// UTF-8 form of one code page 437 byte that the tools use, or empty for any other byte.
std::string_view cp437_utf8(unsigned char byte);

} // namespace host
