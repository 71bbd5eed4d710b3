// RECTOOL: reads the record files back. Subcommands in the git style, one row each below.
#include "args.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "host/fd.hpp"
#include "host/status.hpp"

#include <cstdio>
#include <span>
#include <string_view>

namespace {

using rectool::Args;
using rectool::OptionRule;

struct Command {
  std::string_view name;
  std::span<const OptionRule> (*options)();
  int (*run)(const Args &);
};

constexpr Command kCommands[] = {
    {"png", rectool::png_options, rectool::run_png},
    {"import", rectool::import_options, rectool::run_import},
    {"text", rectool::text_options, rectool::run_text},
};

constexpr const char *kUsage =
    "usage: rectool COMMAND ARGUMENTS...\n"
    "\n"
    "  png FILE [ENTRY] [-o OUT.png] [--scale N] [--palette RECORD] [--width N]\n"
    "      An image record's entry (number or code name) as an indexed PNG through the\n"
    "      record's palette; --sheet all of its pictures on one sheet; --font its font.\n"
    "      --kind picture: FILE is a loose picture file (x, y, then one index per pixel),\n"
    "      drawn through the built-in palette. --width N: N pixels to a row, where the\n"
    "      picture head does not match the file.\n"
    "      A map record's entry: the map drawn with its tiles; --tiles the tile set.\n"
    "      (rectool reads a map byte as a tile number, map x tiles to a row, and a tile as\n"
    "      16 x 16 palette indexes; map records carry no palette: the built-in one is used.)\n"
    "  import IN.png OUT.pic [--palette RECORD] [--dither none|fs] [--transparent INDEX]\n"
    "      Any PNG as a picture file in the palette (the built-in one, or RECORD's).\n"
    "  text FILE TEXT [-o OUT.png] [--scale N] [--advance N] [--palette RECORD]\n"
    "      Hangul TEXT drawn in FILE's own font, one 8 x 10 cell per syllable, cells N\n"
    "      pixels apart (8).\n"
    "\n"
    "--palette RECORD takes the palette of that image record. --scale N (1 to 16) repeats\n"
    "each pixel N x N. Options may stand before or after the file names.\n";

bool wants_help(std::string_view word) {
  return word == "--help" || word == "-h" || word == "help";
}

int run(int argc, char **argv) {
  if (argc < 2 || wants_help(argv[1])) {
    std::fputs(kUsage, stdout);
    return host::kExitOk;
  }
  std::string_view name = argv[1];
  for (const Command &command : kCommands) {
    if (command.name != name)
      continue;
    std::span<char *const> words(argv + 2, static_cast<std::size_t>(argc - 2));
    for (char *word : words)
      if (wants_help(word) && std::string_view(word) != "help") {
        std::fputs(kUsage, stdout);
        return host::kExitOk;
      }
    Args args;
    if (!rectool::parse_args(command.name, words, command.options(), args))
      return host::kExitFailed;
    return command.run(args);
  }
  return rectool::fail("rectool", "unknown command \"%s\" (rectool --help lists them)", argv[1]);
}

} // namespace

int main(int argc, char **argv) {
  host::ignore_file_size_signal();
  int status = run(argc, argv);
  if (std::fflush(stdout) != 0 && status == host::kExitOk)
    status = host::kExitFailed;
  return status;
}
