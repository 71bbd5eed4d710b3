#include "console.hpp"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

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

namespace {

bool locale_is_utf8() {
  static const bool utf8 = [] {
    if (std::setlocale(LC_CTYPE, "") == nullptr)
      return false;
    const char *codeset = nl_langinfo(CODESET);
    bool yes = codeset != nullptr &&
               (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    std::setlocale(LC_CTYPE, "C");
    return yes;
  }();
  return utf8;
}

bool wants_utf8(std::FILE *stream) {
  return isatty(fileno(stream)) == 1 && locale_is_utf8();
}

} // namespace

bool put_own(std::FILE *stream, std::string_view text) {
  if (!wants_utf8(stream)) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return std::ferror(stream) == 0;
  }
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    std::string_view wide = cp437_utf8(static_cast<unsigned char>(c));
    if (wide.empty())
      out.push_back(c);
    else
      out.append(wide);
  }
  std::fwrite(out.data(), 1, out.size(), stream);
  return std::ferror(stream) == 0;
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
