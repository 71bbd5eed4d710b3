// The converter's console: standard error, the screen itself, so that a redirection of
// standard output does not capture it. Stop lines go to standard output.
#pragma once

#include "messages.hpp"

#include <string>
#include <string_view>

namespace numcast {

// Ctrl-Break: the interrupt key ends the run at once with status 255, showing "^C" and a line
// end first when it comes right after a console line.
inline constexpr int kExitInterrupted = 255;
void catch_interrupt_key();

// One console line of the converter's own text (code page 437). false on a write error.
bool put_line(std::string_view own_text);
// One console line that starts with text the user typed, printed as typed.
bool put_line(const std::string &user_text, std::string_view own_text);

// The alarm of a failed open: a bell when the console is a terminal, then a 50 ms pause.
void sound_alarm();

// Writes "Runtime error NNN at SSSS:OOOO." and a CR LF on standard output; returns the number,
// which is the run's exit status.
int stop_run(Site site, int error_number);

} // namespace numcast
