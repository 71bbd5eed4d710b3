// RECTOOL: reads the record files back, and takes pictures to and from PNG. Subcommands in the
// git style, one row each below.
#include "commands.hpp"
#include "failure.hpp"
#include "read_commands.hpp"

#include "host/cli.hpp"
#include "host/fd.hpp"
#include "host/status.hpp"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using rectool::Args;
using rectool::OptionRule;

// The picture commands take their words sorted by their option table first.
template <std::span<const OptionRule> (*options)(), int (*run)(const Args &)>
int sorted(std::string_view name, std::span<char *const> words) {
  Args args;
  if (!rectool::parse_args(name, words, options(), args))
    return host::kExitFailed;
  return run(args);
}

// The reading commands take their words as they stand.
template <int (*run)(const std::vector<std::string> &)>
int as_typed(std::string_view, std::span<char *const> words) {
  return run(std::vector<std::string>(words.begin(), words.end()));
}

struct Command {
  std::string_view name;
  int (*run)(std::string_view name, std::span<char *const> words);
};

constexpr Command kCommands[] = {
    {"check", as_typed<rectool::run_check>},
    {"list", as_typed<rectool::run_list>},
    {"extract", as_typed<rectool::run_extract>},
    {"png", sorted<rectool::png_options, rectool::run_png>},
    {"import", sorted<rectool::import_options, rectool::run_import>},
    {"text", sorted<rectool::text_options, rectool::run_text>},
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
    "  png FILE [ENTRY] [-o OUT.png] [--scale N] [--palette RECORD] [--width N]\n"
    "      An image record's entry (number or code name) as an indexed PNG through the\n"
    "      record's palette; --sheet all of its pictures on one sheet; --font its font.\n"
    "      --kind picture: FILE is a loose picture file (x, y, then one index per pixel),\n"
    "      drawn through the built-in palette. --width N: N pixels to a row, where the\n"
    "      picture head does not match the file.\n"
    "      A map record's entry: the map drawn with its tiles; --tiles the tile set.\n"
    "      (A map byte is read as a tile number, map x tiles to a row, and a tile as 16 x 16\n"
    "      palette indexes; map records carry no palette: the built-in one is used.)\n"
    "  import IN.png OUT.pic [--palette RECORD] [--dither none|fs] [--transparent INDEX]\n"
    "      Any PNG as a picture file in the palette (the built-in one, or RECORD's).\n"
    "  text FILE TEXT [-o OUT.png] [--scale N] [--advance N] [--palette RECORD]\n"
    "      Hangul TEXT drawn in FILE's own font, one 8 x 10 cell per syllable, cells N\n"
    "      pixels apart (8).\n"
    "\n"
    "The kind of a record file comes from its signature; --kind image|sound|map reads it as\n"
    "that kind, --kind picture|map-input|tile-input reads a loose input file. --palette\n"
    "RECORD takes the palette of that image record. --scale N (1 to 16) repeats each pixel\n"
    "N x N. Options may stand before or after the file names; -- ends them.\n";

bool wants_help(std::string_view word) {
  return word == "--help" || word == "-h" || word == "help";
}

int run(int argc, char **argv) {
  if (argc < 2 || wants_help(argv[1])) {
    std::fputs(kUsage, stdout);
    return host::kExitOk;
  }
  if (std::string_view(argv[1]) == host::kVersionOption) {
    std::fputs(host::version_line("rectool").c_str(), stdout);
    return host::kExitOk;
  }
  std::span<char *const> words(argv + 2, static_cast<std::size_t>(argc - 2));
  for (std::string_view word : words)
    if (word == "--help") {
      std::fputs(kUsage, stdout);
      return host::kExitOk;
    }
  for (const Command &command : kCommands)
    if (command.name == argv[1])
      return command.run(command.name, words);
  return rectool::fail("rectool", "unknown command \"%s\" (rectool --help lists them)", argv[1]);
}

} // namespace

int main(int argc, char **argv) {
  host::ignore_file_size_signal();
  return host::finish_run("rectool", run(argc, argv));
}
