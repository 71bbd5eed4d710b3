#include "console.hpp"

namespace host {

std::string cp437_run(unsigned char byte, std::size_t n) {
  return std::string(n, static_cast<char>(byte));
}

std::string_view cp437_utf8(unsigned char byte) {
  switch (byte) {
  case kCpLight:
    return "\u2591";
  case kCpMedium:
    return "\u2592";
  case kCpDark:
    return "\u2593";
  case kCpLine:
    return "\u2500";
  case kCpSquare:
    return "\u25A0";
  default:
    return {};
  }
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
