// One kind of file that rectool reads: a record file (image, sound, map) or a loose input of
// the record tools (picture, MAP, TILE). Each kind is one module, kinds/NAME.cpp, that says
// what every command needs of it; the commands walk the table and hold no switch on the kind.
#pragma once

#include "args.hpp"
#include "listing.hpp"
#include "verdict.hpp"

#include "formats/fault.hpp"
#include "formats/record_kind.hpp"
#include "formats/source.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rectool {

struct RecordFile;
class Extraction;
struct DrawRequest;
struct DrawnPicture;

struct Kind {
  std::string_view word;  // in --kind and the JSON documents: "image", "map-input"
  std::string_view title; // in lines: "image record", "MAP file"
  // The signature that tells it; unknown for a loose input, which only --kind names.
  formats::RecordKind record = formats::RecordKind::unknown;

  // Every invariant, zero-run streams expanded on the way; the summary says what it holds.
  Verdict (*check)(const formats::Source &source) = nullptr;
  // The walk over the entry heads and the counts, without any entry's data: the quick look
  // that list, extract and png take before they start.
  formats::Break (*check_heads)(const formats::Source &source) = nullptr;
  // Its head and one row per entry, handed to `out` as they are read.
  formats::Break (*list)(const RecordFile &file, Listing &out) = nullptr;
  // Its entries as the files they were added from, each named here; null where the file holds
  // no entries. Adds the counts to the manifest's head.
  formats::Break (*extract)(const RecordFile &file, Extraction &out, Json &manifest) = nullptr;
  // The picture that the request asks for, drawn; null where the file holds no pictures.
  bool (*draw)(const DrawRequest &request, DrawnPicture &out) = nullptr;
  // What tells where a record's entries end, in check's line on the bytes a cut add left
  // behind them: "the image count says"; empty for a loose input.
  std::string_view entries_end;

  bool is_record() const { return record != formats::RecordKind::unknown; }
};

// Every kind, in the order the messages name them.
std::span<const Kind *const> all_kinds();

// The kind of that word ("image", "map-input", ...).
const Kind *kind_named(std::string_view word);
// The kind whose signature the file carries; null for none.
const Kind *kind_by_signature(const formats::Source &source);

// The kind that --kind names, one that `takes` (all where null); null when the option is not
// given. false after one line naming the kinds the command takes.
bool kind_option(const Args &args, const std::string &command, bool (*takes)(const Kind &),
                 const Kind *&out);

// The kind modules (kinds/*.cpp).
extern const Kind kImageKind;
extern const Kind kSoundKind;
extern const Kind kMapKind;
extern const Kind kPictureKind;
extern const Kind kMapInputKind;
extern const Kind kTileInputKind;

} // namespace rectool
