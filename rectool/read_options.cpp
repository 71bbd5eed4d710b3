/*
 * Sorts a command's words into plain words and options with two constant tables: one ties each
 * file kind to its word and title, the other each option to its accept bit and whether it takes a
 * value. parse_read_options splits an option, checks it against the bits the command accepts,
 * fetches its value and hands it to apply, which writes into the caller's ReadOptions. The first
 * word that cannot be taken ends the parse, and what was stored before it stays there.
 */
#include "read_options.hpp"

#include "failure.hpp"

#include <array>

namespace rectool {

namespace {

struct KindRow {
  FileKind kind;
  std::string_view word;
  std::string_view title;
};

constexpr std::array<KindRow, 6> kKinds = {{
    {FileKind::image, "image", "image record"},
    {FileKind::sound, "sound", "sound record"},
    {FileKind::map, "map", "map record"},
    {FileKind::picture, "picture", "picture file"},
    {FileKind::map_input, "map-input", "MAP file"},
    {FileKind::tile_input, "tile-input", "TILE file"},
}};

const KindRow &row_of(FileKind kind) {
  for (const KindRow &row : kKinds)
    if (row.kind == kind)
      return row;
  // Each enumerator has a row, so only a value cast from outside the enum gets here.
  return kKinds[0];
}

bool refuse(const std::string &what, const std::string &text) {
  report_note(what, text);
  return false;
}

// The bit is both the mask tested against a command's accept set and the case that apply switches
// on, so each row needs its own.
struct OptionRow {
  std::string_view name;
  Accept bit;
  bool takes_value;
};

constexpr std::array<OptionRow, 4> kOptions = {{
    {"--kind", kAcceptKind, true},
    {"--json", kAcceptJson, false},
    {"-o", kAcceptOutDir, true},
    {"--force", kAcceptForce, false},
}};

const OptionRow *option_named(std::string_view name) {
  for (const OptionRow &row : kOptions)
    if (row.name == name)
      return &row;
  return nullptr;
}

bool apply(std::string_view command, const OptionRow &row, const std::string &value,
           ReadOptions &out) {
  switch (row.bit) {
  case kAcceptKind:
    out.kind = kind_named(value);
    if (!out.kind) {
      return refuse(std::string(command),
                    "--kind takes image, sound, map, picture, map-input or tile-input, not \"" +
                        value + "\"");
    }
    return true;
  case kAcceptJson:
    out.json = true;
    return true;
  case kAcceptOutDir:
    out.out_dir = value;
    return true;
  case kAcceptForce:
    out.force = true;
    return true;
  }
  return false;
}

} // namespace

std::optional<FileKind> kind_named(std::string_view word) {
  for (const KindRow &row : kKinds)
    if (row.word == word)
      return row.kind;
  return std::nullopt;
}

std::string_view kind_title(FileKind kind) {
  return row_of(kind).title;
}

std::string_view kind_word(FileKind kind) {
  return row_of(kind).word;
}

bool is_record(FileKind kind) {
  return kind == FileKind::image || kind == FileKind::sound || kind == FileKind::map;
}

bool parse_read_options(std::string_view command, const std::vector<std::string> &words,
                        unsigned accept, ReadOptions &out) {
  std::string what(command);
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    // A lone "-" is too short for an option and counts as a plain word.
    if (options_ended || word.size() < 2 || word[0] != '-') {
      out.words.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    std::size_t equals = word.find('=');
    // "--kind=map" splits at 6 into "--kind" and "map"; without "=", equals is npos and substr
    // takes the whole word.
    std::string name = word.substr(0, equals);
    const OptionRow *row = option_named(name);
    if (!row || (accept & row->bit) == 0)
      return refuse(what, "unknown option \"" + word + "\"");
    std::string value;
    if (row->takes_value && equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (row->takes_value) {
      if (i + 1 == words.size())
        return refuse(what, name + " needs a value");
      // The next word is the value whatever it looks like: "-o --json" names a folder "--json".
      value = words[++i];
    } else if (equals != std::string::npos) {
      return refuse(what, name + " takes no value");
    }
    if (!apply(command, *row, value, out))
      return false;
  }
  return true;
}

} // namespace rectool
