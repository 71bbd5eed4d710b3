// RECTOOL: reads the record files back, and takes pictures to and from PNG. Subcommands in the
// git style, one row each below.
#include "commands/commands.hpp"
#include "failure.hpp"

#include "host/cli.hpp"
#include "host/fd.hpp"
#include "host/process.hpp"
#include "host/status.hpp"

#include <cstdio>
#include <span>
#include <string_view>

namespace {

// Every subcommand sorts its words by its own option table, then runs on what it was given.
struct Command {
  // Matched whole against the first argument, and also handed to parse_args.
  std::string_view name;
  // A function rather than a span, so that the table can be constexpr while each command keeps its
  // option rules in its own source; it is called only for the command that was chosen.
  std::span<const rectool::OptionRule> (*options)();
  // Receives words already sorted by those rules, and its return value becomes the result of
  // run().
  int (*run)(const rectool::Args &args);
};

// Searched from top to bottom by run(). The whole name has to match, so "import" does not catch
// "import-map" and the order of the rows has no effect. The usage text below is separate: a new
// row here does not appear in it by itself.
constexpr Command kCommands[] = {
    {"check", rectool::check_options, rectool::run_check},
    {"list", rectool::list_options, rectool::run_list},
    {"extract", rectool::extract_options, rectool::run_extract},
    {"build", rectool::build_options, rectool::run_build},
    {"png", rectool::png_options, rectool::run_png},
    {"import", rectool::import_options, rectool::run_import},
    {"text", rectool::text_options, rectool::run_text},
    {"import-tiles", rectool::import_tiles_options, rectool::run_import_tiles},
    {"tiled", rectool::tiled_options, rectool::run_tiled},
    {"import-map", rectool::import_map_options, rectool::run_import_map},
    {"html", rectool::html_options, rectool::run_html},
};

// The words are those after the command name. If parse_args rejects them the command is never
// started, so a mistyped option cannot leave half-done work behind.
int run_command(const Command &command, std::span<char *const> words) {
  rectool::Args args;
  if (!rectool::parse_args(command.name, words, command.options(), args))
    return host::kExitFailed;
  return command.run(args);
}

// One string for all commands, printed for a bare call as well as for a request for help. Adjacent
// literals join without a separator, so each line needs its own \n.
constexpr const char *kUsage =
    "usage: rectool COMMAND ARGUMENTS...\n"
    "\n"
    "  check FILE... [--strict] every rule of each file's layout, one line per file, then\n"
    "                           a line for each thing the game will meet that breaks no\n"
    "                           rule (a PNG added as a picture, a MOD among the sounds,\n"
    "                           map bytes beyond the tiles); --strict fails on those too\n"
    "  list FILE [--json]       the head and one row per entry, as text or JSON\n"
    "  extract FILE [-o DIR] [--force] [ENTRY...]\n"
    "                           the entries as the files they were added from, with\n"
    "                           manifest.json, into DIR (FILE.d by default); ENTRY is a\n"
    "                           number, melody-N or sound-N in a sound record, or a code\n"
    "                           name in an image record; none means all\n"
    "  build MANIFEST [-o RECORD] [--force] [--dry-run]\n"
    "                           a whole record from a manifest in the form extract\n"
    "                           writes (the manifest's \"record\" by default); --dry-run\n"
    "                           shows its entries and writes nothing\n"
    "  png FILE [ENTRY] [-o OUT.png] [--scale N] [--palette RECORD] [--width N]\n"
    "      An image record's entry (number or code name) as an indexed PNG through the\n"
    "      record's palette; --sheet all of its pictures on one sheet; --font its font.\n"
    "      --kind picture: FILE is a loose picture file (x, y, then one index per pixel),\n"
    "      drawn through the built-in palette. --width N: N pixels to a row, where the\n"
    "      picture head does not match the file.\n"
    "      A map record's entry: the map drawn with its tiles; --tiles the tile set.\n"
    "      (A map byte is read as a tile number, map x tiles to a row, and a tile as 16 x 16\n"
    "      palette indexes; map records carry no palette: the built-in one is used.)\n"
    "      --transparent INDEX: that index shows as transparent (a tRNS chunk).\n"
    "  import IN.png OUT.pic [--palette RECORD] [--dither none|fs] [--transparent INDEX]\n"
    "      Any PNG as a picture file in the palette (the built-in one, or RECORD's).\n"
    "      OUT.png -, IN.png -: the PNG goes to standard output or comes from standard input.\n"
    "  text FILE TEXT [-o OUT.png] [--scale N] [--advance N] [--palette RECORD]\n"
    "       [--missing refuse|blank]\n"
    "      Hangul TEXT drawn in FILE's own font, one 8 x 10 cell per syllable, cells N\n"
    "      pixels apart (8); a space is a blank cell, a line end starts a new line, and a\n"
    "      character the font cannot draw is refused (--missing blank: a blank cell).\n"
    "  import-tiles SHEET.png OUT.til [--palette RECORD] [--dither none|fs] [--columns N]\n"
    "      A PNG of 16 x 16 cells, row by row, as a TILE file, up to 255 tiles (the first N\n"
    "      cells of each row with --columns N).\n"
    "  tiled RECORD [ENTRY] [-o DIR] [--json] [--force]\n"
    "      A map record's entries (or ENTRY) as Tiled maps in DIR (.): map-NNN.tmx and\n"
    "      map-NNN.tsx, or map-NNN.tmj with --json, and map-NNN-tiles.png, 16 tiles to a\n"
    "      row. Map byte b is Tiled's tile id b + 1. --force replaces files of those names.\n"
    "  import-map MAP.tmx|MAP.tmj OUT.map OUT.til [--layer NAME] [--empty N]\n"
    "      [--palette RECORD] [--dither none|fs]\n"
    "      A Tiled map's tile layer (the only one, or NAME) as a MAP file, and its tilesets'\n"
    "      images as a TILE file; an empty cell becomes tile N (0).\n"
    "  html RECORD... [-o DIR] [--force]\n"
    "      A catalogue page of the records, DIR/index.html (catalogue/ by default), with the\n"
    "      pictures, font and palette, sounds (melodies as a 60 s rendering), maps and tile\n"
    "      sets beside it, and what check finds marked where it lies; #image-12, #melody-1,\n"
    "      #sound-2 and #map-1 point at one entry. DIR is made new; --force replaces each\n"
    "      file in it.\n"
    "\n"
    "The kind of a record file comes from its signature; --kind image|sound|map reads it as\n"
    "that kind, --kind picture|map-input|tile-input reads a loose input file. --palette\n"
    "RECORD takes the palette of that image record. --scale N (1 to 16) repeats each pixel\n"
    "N x N. Options may stand before or after the file names; -- ends them.\n";

// Applied to the first argument only, where a bare "help" or "-h" can stand in place of a command.
// Further on, "help" may be a file name, so run() looks there for --help alone.
bool wants_help(std::string_view word) {
  return word == "--help" || word == "-h" || word == "help";
}

// Decides in a fixed order: help, version, --help among the later words, then the command table.
// Whatever is left is an unknown command.
int run(int argc, char **argv) {
  // The count is tested first, since without arguments argv[1] is not a word to compare. A bare
  // call prints the usage and counts as success.
  if (argc < 2 || wants_help(argv[1])) {
    std::fputs(kUsage, stdout);
    return host::kExitOk;
  }
  if (std::string_view(argv[1]) == host::kVersionOption) {
    std::fputs(host::version_line("rectool").c_str(), stdout);
    return host::kExitOk;
  }
  // Skips the program name and the command. At this point argc is at least 2, so the subtraction
  // cannot go below zero; "rectool list" gives an empty span.
  std::span<char *const> words(argv + 2, static_cast<std::size_t>(argc - 2));
  // Done before the command is looked up and its options are parsed, so "rectool list --help"
  // prints the usage although list has no such option, and so does an unknown command followed by
  // --help.
  for (std::string_view word : words)
    if (word == "--help") {
      std::fputs(kUsage, stdout);
      return host::kExitOk;
    }
  // The name is a string_view, so == compares characters and not pointers.
  for (const Command &command : kCommands)
    if (command.name == argv[1])
      return run_command(command, words);
  // Reached only when no row matched, as a match returns from inside the loop.
  return rectool::fail(argv[1], "unknown command (rectool --help lists them)");
}

} // namespace

int main(int argc, char **argv) {
  // Binary standard streams and UTF-8 arguments on Windows, as in every program.
  host::start_run(argc, argv);
  host::ignore_file_size_signal();
  // run() is evaluated first, so finish_run receives its status once the command has finished, and
  // what finish_run returns is the exit code of the process.
  return host::finish_run("rectool", run(argc, argv));
}
