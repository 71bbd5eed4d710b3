/*
 * Builds the tools' console text and tells UTF-8 characters from other bytes. Printf-style text is
 * formatted whole in memory before put_text writes it, while the banner and rule are returned as
 * raw code page 437 bytes. The UTF-8 forms of those bytes come from a separate lookup.
 */
#include "console.hpp"

#include "formats/cp437.hpp"

#include <array>

namespace host {

std::size_t utf8_length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) {
    // Past the end reads as 0, which no range below accepts, so a cut-off character gives 0.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  unsigned lead = byte(0);
  std::size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  // The second byte's range shuts out overlong forms, surrogates and code points past U+10FFFF.
  unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (n == 0 || byte(1) < low || byte(1) > high)
    return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF)
      return 0;
  return n;
}

std::string formatted(const char *format, va_list args) {
  va_list again;
  // The measuring pass uses up its list, so it gets a copy and args stays fresh for the second.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0)
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

bool print_text(std::FILE *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  return put_text(stream, text);
}

std::string cp437_run(unsigned char byte, std::size_t n) {
  return std::string(n, static_cast<char>(byte));
}

std::string_view cp437_utf8(unsigned char byte) {
  // Built once and kept until exit, so the returned views stay valid.
  static const std::array<std::string, 256> kOwn = [] {
    std::array<std::string, 256> texts;
    for (unsigned char own : {kCpLight, kCpMedium, kCpDark, kCpLine, kCpSquare})
      formats::append_utf8(texts[own], formats::cp437_char(own, false));
    return texts;
  }();
  return kOwn[byte];
}

std::string rule_line() {
  return cp437_run(kCpLine, 77) + "\n";
}

std::string record_banner(std::string_view title) {
  std::string banner = rule_line();
  // 29 shade bytes and 3 squares: a 45-byte title fills the 77 of the rule.
  banner += cp437_run(kCpLight, 12) + cp437_run(kCpMedium, 10) + cp437_run(kCpDark, 7);
  banner += title;
  banner += cp437_run(kCpSquare, 3) + "\n";
  banner += rule_line();
  return banner;
}

} // namespace host
