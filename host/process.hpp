// What a program needs from the system it runs on beyond its files: the start of a run, the
// interrupt key, the terminal, a pause.
#pragma once

#include <cstdio>
#include <string_view>

namespace host {

// Called first in main. On Windows the standard streams become binary (no "\r\n" for "\n")
// and the arguments are taken from the UTF-16 command line as UTF-8, so that a name in any
// script reaches the file functions whole; on POSIX the arguments are left as they came, and
// SIGPIPE is ignored: a write to a closed pipe fails (EPIPE) and the run ends with its one
// line and status 1 instead of dying silently.
void start_run(int &argc, char **&argv);

// The errno of a failed write to stream as the system means it: on Windows a pipe whose
// reader has gone is EPIPE, as on POSIX, whatever the C runtime said.
int write_error_of(std::FILE *stream, int error);

// Calls handler when the user presses the interrupt key (Ctrl-C). The handler may only call
// write_error_now and exit_now.
void on_interrupt_key(void (*handler)());
// Writes text to standard error at once, past every buffer; safe inside the handler.
void write_error_now(std::string_view text);
// Ends the process at once with status, without flushing or running destructors.
[[noreturn]] void exit_now(int status);

// The next byte of standard input, read alone (nothing behind it is taken from a file or pipe
// that later runs read on); EOF at its end or on a failure. What is typed on a Windows console
// is read a line at a time as its characters and handed on as UTF-8, the bytes a Linux
// terminal gives (the console's code page would turn a Korean name into "?").
int read_input_byte();

// True when the stream is a terminal (a console window on Windows).
bool is_terminal(std::FILE *stream);

// Waits for ms milliseconds.
void pause_ms(int ms);

} // namespace host
