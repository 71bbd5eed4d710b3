// How the reading commands (check, list, extract) say what went wrong: one line on standard
// error, "rectool: WHAT: TEXT", and status 1 carried back to main.
#pragma once

#include <string>

namespace rectool {

int report_failure(const std::string &what, const std::string &text);
// The same line for a run that goes on.
void report_note(const std::string &what, const std::string &text);
// The text of errno, for the end of a line.
std::string errno_text();

} // namespace rectool
