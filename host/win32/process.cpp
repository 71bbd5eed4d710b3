#include "host/process.hpp"

#include "host/win32/win32.hpp"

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

bool is_terminal(std::FILE *stream) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

void pause_ms(int ms) {
  Sleep(static_cast<DWORD>(ms));
}

} // namespace host
