// The table of kinds: a new kind is one module beside these and one row here.
#include "kinds/kind.hpp"

#include "failure.hpp"

#include <array>
#include <vector>

namespace rectool {

namespace {

// The array holds addresses, so it does not depend on the modules' constants being initialized
// first. Its length must match its rows: a larger number would leave a null at the end, which the
// loops below dereference.
const std::array<const Kind *, 6> kKinds = {&kImageKind,   &kSoundKind,    &kMapKind,
                                            &kPictureKind, &kMapInputKind, &kTileInputKind};

// "image, map or picture".
std::string words_of(const std::vector<const Kind *> &kinds) {
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // For three words, i = 1 puts a comma and i = 2, the last, puts "or"; two words get just the
    // "or".
    if (i > 0)
      text += i + 1 == kinds.size() ? " or " : ", ";
    text += kinds[i]->word;
  }
  return text;
}

} // namespace

std::span<const Kind *const> all_kinds() {
  return kKinds;
}

const Kind *kind_named(std::string_view word) {
  for (const Kind *kind : kKinds)
    if (kind->word == word)
      return kind;
  return nullptr;
}

const Kind *kind_by_signature(const formats::Source &source) {
  formats::RecordKind record = formats::detect_kind(source);
  // Loose inputs have the record unknown, so without is_record() an unknown signature would match
  // the picture kind.
  for (const Kind *kind : kKinds)
    if (kind->is_record() && kind->record == record)
      return kind;
  return nullptr;
}

bool kind_option(const Args &args, const std::string &command, bool (*takes)(const Kind &),
                 const Kind *&out) {
  // Cleared first, so out is null both when the option is absent and when it is refused; the
  // return value tells the two apart.
  out = nullptr;
  const std::string *word = args.value("--kind");
  if (!word)
    return true;
  std::vector<const Kind *> allowed;
  for (const Kind *kind : kKinds)
    if (!takes || takes(*kind))
      allowed.push_back(kind);
  // Searching the allowed kinds, not the table, refuses a real kind that the command does not
  // take.
  for (const Kind *kind : allowed)
    if (kind->word == *word) {
      out = kind;
      return true;
    }
  report_note(command, "--kind takes " + words_of(allowed) + ", not \"" + *word + "\"");
  return false;
}

} // namespace rectool
