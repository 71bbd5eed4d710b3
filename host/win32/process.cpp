#include "host/process.hpp"

#include "host/fd.hpp"
#include "host/win32/win32.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace host {

namespace {

void (*interrupt_handler)() = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && interrupt_handler != nullptr) {
    interrupt_handler();
    return TRUE;
  }
  return FALSE;
}

// The arguments as UTF-8, kept for the whole run.
std::vector<std::string> utf8_arguments;
std::vector<char *> utf8_argv;

} // namespace

void start_run(int &argc, char **&argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return;
  for (int i = 0; i < count; ++i)
    utf8_arguments.push_back(win32::utf8(wide[i]));
  LocalFree(wide);
  for (std::string &arg : utf8_arguments)
    utf8_argv.push_back(arg.data());
  utf8_argv.push_back(nullptr);
  argc = count;
  argv = utf8_argv.data();
}

// A write to a pipe fails only when its reader has gone: the C runtime then says EINVAL (for
// ERROR_NO_DATA), or nothing at all on a later flush of the failed stream (EIO here).
int write_error_of(std::FILE *stream, int error) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  bool pipe = h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_PIPE;
  return pipe && (error == EINVAL || error == EIO) ? EPIPE : error;
}

void on_interrupt_key(void (*handler)()) {
  interrupt_handler = handler;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void write_error_now(std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

void exit_now(int status) {
  ExitProcess(static_cast<UINT>(status));
}

int read_input_byte() {
  static std::string typed;
  static std::size_t next = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (next == typed.size() && GetConsoleMode(in, &mode)) {
    wchar_t line[4096];
    DWORD got = 0;
    // Ctrl-Z at the start of a line ends the input, as the C runtime takes it.
    if (!ReadConsoleW(in, line, 4095, &got, nullptr) || got == 0 || line[0] == 0x1A)
      return EOF;
    line[got] = L'\0';
    typed = win32::utf8(line);
    next = 0;
  }
  if (next < typed.size())
    return static_cast<unsigned char>(typed[next++]);
  unsigned char b = 0;
  return read_full(0, &b, 1) == 1 ? b : EOF;
}

bool is_terminal(std::FILE *stream) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

void pause_ms(int ms) {
  Sleep(static_cast<DWORD>(ms));
}

} // namespace host
