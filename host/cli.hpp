// The command line every program shares: the long options --help and --version, the option
// letters of the record tools, the failure line, and the status of a run whose standard
// output could not be written.
#pragma once

#include "status.hpp"

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

// The project's version, set once in CMake.
std::string_view project_version();
// "NAME VERSION" and a line end.
std::string version_line(std::string_view program);

// An argument that starts with "--" is a long option, never a set of letters.
bool is_long_option(std::string_view argument);
inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";

// Prints one failure line (printf style) on standard output, where the record tools report,
// and gives the status that main hands back.
[[gnu::format(printf, 1, 2)]] int fail(const char *format, ...);

// Ends a run: standard output is flushed and closed, and a run whose output could not be
// written ends with status 1 even when its operation succeeded, after one line on standard
// error. A run that failed already keeps its status and its one line.
int finish_run(std::string_view program, int status);

// What a record tool prints before and instead of an operation.
struct RecordTool {
  std::string_view name;  // for --version and the failure line of standard output
  std::string_view title; // the banner's title text
  std::string (*usage)(); // the usage text
  // Our own line that --help adds behind the usage text: the command lines with the letters
  // written as the one argument they are (-a[c], not -a -c).
  std::string_view synopsis;
};

void print_banner(const RecordTool &tool);
void print_usage(const RecordTool &tool);

// Prints the banner, then settles a command line that names no option letters: none at all
// (the usage text, status 0) or --help (the usage text and the synopsis line, status 0), --version
// (its line, status 0), any other long option (one line naming it and the usage text, status 1).
// Empty when the option letters decide.
std::optional<int> settle_long_options(const RecordTool &tool, int argc, char **argv);

// One option letter: what it does and how many file names it needs behind the option
// argument. A table of them is written in precedence order.
template <typename Action> struct OptionLetter {
  char letter;
  Action action;
  int files;
};

// The first letter of the table that the option argument holds, wherever it stands in it.
template <typename Action>
const OptionLetter<Action> *find_option_letter(std::span<const OptionLetter<Action>> letters,
                                               std::string_view option) {
  for (const OptionLetter<Action> &entry : letters)
    if (option.find(entry.letter) != std::string_view::npos)
      return &entry;
  return nullptr;
}

// A record tool's choice, or the status that ends the run without an operation.
template <typename Action> struct Choice {
  const OptionLetter<Action> *chosen = nullptr;
  int status = kExitOk;
};

// The whole command line of a record tool: banner, long options, then the letter that acts.
// No known letter ends the run silently with status 1 (nothing was done, and a script can
// tell); too few file names for the action print the usage text and give status 1.
template <typename Action>
Choice<Action> choose_action(const RecordTool &tool, std::span<const OptionLetter<Action>> letters,
                             int argc, char **argv) {
  if (std::optional<int> settled = settle_long_options(tool, argc, argv))
    return {nullptr, *settled};
  const OptionLetter<Action> *chosen = find_option_letter(letters, argv[1]);
  if (chosen == nullptr)
    return {nullptr, kExitFailed};
  if (argc < 2 + chosen->files) {
    print_usage(tool);
    return {nullptr, kExitFailed};
  }
  return {chosen, kExitOk};
}

} // namespace host
