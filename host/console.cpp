#include "console.hpp"

#include "formats/cp437.hpp"

#include <array>

namespace host {

std::string cp437_run(unsigned char byte, std::size_t n) {
  return std::string(n, static_cast<char>(byte));
}

std::string_view cp437_utf8(unsigned char byte) {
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
  banner += cp437_run(kCpLight, 12) + cp437_run(kCpMedium, 10) + cp437_run(kCpDark, 7);
  banner += title;
  banner += cp437_run(kCpSquare, 3) + "\n";
  banner += rule_line();
  return banner;
}

} // namespace host
