// The command line of the reading commands and the kinds of file they read.
//
// Words are file names (and, for extract, entries) and options, in any order: "--kind KIND" or
// "--kind=KIND", "--json", "-o DIR", "--force"; "--" ends the options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rectool {

enum class FileKind { image, sound, map, picture, map_input, tile_input };

// "image", "sound", "map", "picture", "map-input", "tile-input".
std::optional<FileKind> kind_named(std::string_view word);
// How a line names the kind: "image record", "picture file", ...
std::string_view kind_title(FileKind kind);
// The word the options and the JSON documents use for it.
std::string_view kind_word(FileKind kind);
bool is_record(FileKind kind);

// Which options a command takes.
enum Accept : unsigned {
  kAcceptKind = 1,
  kAcceptJson = 2,
  kAcceptOutDir = 4,
  kAcceptForce = 8,
};

struct ReadOptions {
  std::vector<std::string> words; // file names and entries, in the order given
  std::optional<FileKind> kind;
  bool json = false;
  bool force = false;
  std::optional<std::string> out_dir;
};

// Sorts the words; false after one line naming the word it cannot take.
bool parse_read_options(std::string_view command, const std::vector<std::string> &words,
                        unsigned accept, ReadOptions &out);

} // namespace rectool
