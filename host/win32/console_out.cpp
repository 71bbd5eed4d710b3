#include "host/console.hpp"

#include "host/win32/win32.hpp"

#include <io.h>

namespace host {

namespace {

// The console of a stream, when it is one (a redirected stream is a file or a pipe).
HANDLE console_of(std::FILE *stream) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

// One code page 437 byte of the tools' own as UTF-16; other bytes stand for themselves.
wchar_t wide_char_of(unsigned char byte) {
  std::string_view utf8 = cp437_utf8(byte);
  if (utf8.empty())
    return static_cast<wchar_t>(byte);
  std::wstring w = win32::wide(std::string(utf8));
  return w.empty() ? L'?' : w[0];
}

} // namespace

// A console window gets the characters through WriteConsoleW, whatever its code page: UTF-8
// as itself, the tools' code page 437 bytes as their line and shade characters. Files and
// pipes get the raw bytes, as on every other system.
bool put_text(std::FILE *stream, std::string_view text) {
  HANDLE console = console_of(stream);
  if (console == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return std::ferror(stream) == 0;
  }
  std::fflush(stream);
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = utf8_length(text, i)) {
      out += win32::wide(std::string(text.substr(i, n)));
      i += n;
    } else {
      out.push_back(wide_char_of(static_cast<unsigned char>(text[i++])));
    }
  }
  DWORD written = 0;
  return WriteConsoleW(console, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) != 0;
}

// The tools' own texts hold no UTF-8 character: each of their bytes stands for itself.
bool put_own(std::FILE *stream, std::string_view text) {
  return put_text(stream, text);
}

} // namespace host
