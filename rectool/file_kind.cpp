/*
 * Maps file kinds to their option words and titles and back, all from one table, and checks the
 * --kind option against what a command allows. Lookups go through the table row by row, so a word
 * or title is changed in one place.
 */
#include "file_kind.hpp"

#include "failure.hpp"

#include <algorithm>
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
  // Reached for a kind without a row, which would then pass as an image record; a new FileKind
  // therefore needs its row in kKinds.
  return kKinds[0];
}

// "image, map or picture".
std::string words_of(std::span<const FileKind> kinds) {
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0)
      text += i + 1 == kinds.size() ? " or " : ", ";
    text += kind_word(kinds[i]);
  }
  return text;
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

bool kind_option(const Args &args, const std::string &command, std::span<const FileKind> allowed,
                 std::optional<FileKind> &out) {
  const std::string *word = args.value("--kind");
  if (!word)
    return true;
  out = kind_named(*word);
  // An unknown word and a known kind that this command does not take end in the same line. In the
  // second case out is already set, so callers must go by the result.
  if (out && std::find(allowed.begin(), allowed.end(), *out) != allowed.end())
    return true;
  report_note(command, "--kind takes " + words_of(allowed) + ", not \"" + *word + "\"");
  return false;
}

} // namespace rectool
