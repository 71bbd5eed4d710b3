/*
 * Writes text to a stdio stream, either byte for byte or, when the stream is a terminal in a UTF-8
 * locale, with code page 437 bytes turned into UTF-8. Both writers return the state of the
 * stream's error flag, so an earlier failure still set there makes them return false too.
 */
#include "host/console.hpp"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

namespace host {

namespace {

bool locale_is_utf8() {
  static const bool utf8 = [] {
    if (std::setlocale(LC_CTYPE, "") == nullptr)
      return false;
    const char *codeset = nl_langinfo(CODESET);
    bool yes = codeset != nullptr &&
               (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    // The codeset is compared before this call, since a later setlocale may overwrite the string
    // nl_langinfo returned.
    std::setlocale(LC_CTYPE, "C");
    return yes;
  }();
  return utf8;
}

bool wants_utf8(std::FILE *stream) {
  return isatty(fileno(stream)) == 1 && locale_is_utf8();
}

} // namespace

bool put_text(std::FILE *stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  return std::ferror(stream) == 0;
}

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

} // namespace host
