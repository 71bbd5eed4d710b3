// Console text of the tools. Their own texts use code page 437 line, shade and square bytes;
// those go out raw to files and pipes, and as the same characters in UTF-8 to a terminal whose
// locale is UTF-8. Text that comes from the user (names) goes out by put_text.
#pragma once

#include <cstdarg>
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

// Writes text that carries the user's own bytes (file names, code names): raw to files, pipes
// and POSIX terminals, as a Linux terminal shows them; on a Windows console each UTF-8
// character as itself and every other byte as put_own shows it, so that "\uADF8\uB9BC.REC"
// reads there as it was typed. Returns false when the stream reports a write error.
bool put_text(std::FILE *stream, std::string_view text);
[[gnu::format(printf, 2, 3)]] bool print_text(std::FILE *stream, const char *format, ...);
// What vsnprintf makes of format and args, however long.
std::string formatted(const char *format, va_list args);
// The length of the UTF-8 character of two to four bytes that starts at text[at]; 0 where
// none does (an ASCII byte, a code page 437 byte of the tools, a broken sequence).
std::size_t utf8_length(std::string_view text, std::size_t at);

// The record tools' three-line banner: a rule of 77 lines, the shaded title line, the rule.
std::string record_banner(std::string_view title);
// The rule of 77 line characters and a line end.
std::string rule_line();

// UTF-8 form of one code page 437 byte that the tools use, or empty for any other byte.
std::string_view cp437_utf8(unsigned char byte);

} // namespace host
