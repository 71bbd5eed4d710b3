// Which record layout a file holds, told by its signature alone.
#pragma once

#include "fault.hpp"
#include "source.hpp"
#include <cstddef>
#include <cstdint>

#include <span>
#include <string_view>

namespace formats {

enum class RecordKind { unknown, image, sound, map };

// One row a record layout: its kind, the word the tools' messages and documents use for it,
// and the signature that tells it. A new record layout is one more row here.
struct RecordLayout {
  RecordKind kind;
  std::string_view word; // "image", "sound", "map"
  std::span<const std::uint8_t> signature;
};
std::span<const RecordLayout> record_layouts();

// The word of a kind; empty for unknown.
std::string_view record_word(RecordKind kind);

// The word of the other record kind whose signature the file carries, which a writer of `own`
// refuses to add to; empty when it carries own's signature or none.
std::string_view other_record_word(RecordKind own, const Source &source);

// The most bytes any signature needs (the map record's 25).
inline constexpr std::size_t kLongestSignature = 25;

// The kind whose signature the file's first bytes carry; unknown when none does (or when too
// few bytes are given to tell).
RecordKind detect_kind(std::span<const std::uint8_t> start);
// The same, told from a file's first bytes; unknown when they cannot be read.
RecordKind detect_kind(const Source &source);

// What an existing file under a record's name is to a run that makes a new record there: one
// of its kind (or an empty file) may be replaced; anything else is most likely an input given
// in the record's place, and replacing it would lose it.
bool replaceable_by_new_record(RecordKind kind, const Source &source);

// Whether an add may build on the file: the entries that its counters promise lie whole inside
// it (image and sound records; a map record counts nothing). Bytes behind the counted entries
// are what a cut add left and do not count against it; a head too short to hold the counters is
// left to the writer's own refusal. The walk is the one the listing makes.
Break counted_entries_fit(RecordKind kind, const Source &source);

// Where an add puts its entry: behind the entries that the counters promise (in a map record,
// which counts nothing, behind its last whole entry). Bytes behind it are what a cut add left,
// and the add cuts them off. broken: the counted entries do not lie whole in the file (the
// same walk as counted_entries_fit); end is then of no use.
struct AddPoint {
  Break broken;
  std::uint64_t end = 0;
};
AddPoint add_point(RecordKind kind, const Source &source);

} // namespace formats
