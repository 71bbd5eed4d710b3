// RECTOOL: reads the record files back. Subcommands in the git style, one row each below.
#include "read_commands.hpp"
#include "read_report.hpp"

#include "host/fd.hpp"
#include "host/status.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Command {
  std::string_view name;
  int (*run)(const std::vector<std::string> &);
};

constexpr Command kCommands[] = {
    {"check", rectool::run_check},
    {"list", rectool::run_list},
    {"extract", rectool::run_extract},
};

constexpr const char *kUsage =
    "usage: rectool COMMAND ARGUMENTS...\n"
    "\n"
    "  check FILE...            every rule of each file's layout; one line per file\n"
    "  list FILE [--json]       the head and one row per entry, as text or JSON\n"
    "  extract FILE [-o DIR] [--force] [ENTRY...]\n"
    "                           the entries as the files they were added from, with\n"
    "                           manifest.json, into DIR (FILE.d by default); ENTRY is a\n"
    "                           number, melody-N or sound-N in a sound record, or a code\n"
    "                           name in an image record; none means all\n"
    "\n"
    "The kind of a record file comes from its signature; --kind image|sound|map reads it as\n"
    "that kind, --kind picture|map-input|tile-input reads a loose input file. Options may\n"
    "stand before or after the file names; -- ends them.\n";

bool wants_help(std::string_view word) {
  return word == "--help" || word == "-h" || word == "help";
}

int run(int argc, char **argv) {
  if (argc < 2 || wants_help(argv[1])) {
    std::fputs(kUsage, stdout);
    return host::kExitOk;
  }
  std::vector<std::string> words(argv + 2, argv + argc);
  for (const std::string &word : words)
    if (word == "--help") {
      std::fputs(kUsage, stdout);
      return host::kExitOk;
    }
  for (const Command &command : kCommands)
    if (command.name == argv[1])
      return command.run(words);
  return rectool::report_failure("rectool", "unknown command \"" + std::string(argv[1]) +
                                                "\" (rectool --help lists them)");
}

} // namespace

int main(int argc, char **argv) {
  host::ignore_file_size_signal();
  int status = run(argc, argv);
  if (std::fflush(stdout) != 0 && status == host::kExitOk)
    status = host::kExitFailed;
  return status;
}
