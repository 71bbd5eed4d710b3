// What a program needs from the system it runs on beyond its files: the start of a run, the
// interrupt key, the terminal, a pause.
#pragma once

#include <cstdio>
#include <string_view>

namespace host {

// Called first in main. On Windows the standard streams become binary (no "\r\n" for "\n")
// and the arguments are taken from the UTF-16 command line as UTF-8, so that a name in any
// script reaches the file functions whole; on POSIX the arguments are left as they came.
void start_run(int &argc, char **&argv);

// Calls handler when the user presses the interrupt key (Ctrl-C). The handler may only call
// write_error_now and exit_now.
void on_interrupt_key(void (*handler)());
// Writes text to standard error at once, past every buffer; safe inside the handler.
void write_error_now(std::string_view text);
// Ends the process at once with status, without flushing or running destructors.
[[noreturn]] void exit_now(int status);

// True when the stream is a terminal (a console window on Windows).
bool is_terminal(std::FILE *stream);

// Waits for ms milliseconds.
void pause_ms(int ms);

} // namespace host
