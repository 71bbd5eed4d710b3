// Text as the DOS machines that made the records wrote it: code page 437 bytes, and UTF-8, the
// form every program shows them in. The one table of the code page and the one UTF-8 encoder.
#pragma once

#include <cstdint>
#include <string>

namespace formats {

// The character a code page 437 byte stands for. With `glyphs`, the control bytes (0x00 to
// 0x1F and 0x7F) are the pictures the PC's screen drew for them; otherwise they stand for
// themselves.
char32_t cp437_char(std::uint8_t byte, bool glyphs);

// Appends the UTF-8 bytes of a character (at most U+10FFFF).
void append_utf8(std::string &out, char32_t c);

} // namespace formats
