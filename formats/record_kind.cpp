/*
 * Tells a file's record layout by comparing its first bytes with one table of signatures, and
 * finds where an add may put its entry. Detection and the words for messages both go through that
 * table, while the questions about entries branch on the kind and rely on that record's own walk.
 * A new layout therefore needs its row and its own branches.
 */
#include "record_kind.hpp"

#include "image_record.hpp"
#include "map_record.hpp"
#include "sound_record.hpp"

#include <algorithm>
#include <array>

namespace formats {

namespace {

template <typename Signature>
bool starts_with(std::span<const std::uint8_t> start, const Signature &signature) {
  // The size test must come first, since std::equal reads as many bytes as the signature has.
  return start.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), start.begin());
}

} // namespace

std::span<const RecordLayout> record_layouts() {
  // The table holds only a span onto this array, so it must be static and stand ahead of the
  // table.
  static const std::array<std::uint8_t, map::kSignatureSize> kMapSignature = map::signature();
  static const std::array<RecordLayout, 3> kLayouts = {{
      {RecordKind::image, "image", image::kSignature},
      {RecordKind::sound, "sound", sound::kSignature},
      {RecordKind::map, "map", kMapSignature},
  }};
  return kLayouts;
}

std::string_view record_word(RecordKind kind) {
  for (const RecordLayout &layout : record_layouts())
    if (layout.kind == kind)
      return layout.word;
  return {};
}

std::string_view other_record_word(RecordKind own, const Source &source) {
  RecordKind found = detect_kind(source);
  // Unknown has an empty word as well, so an empty result does not prove that the file is of the
  // own kind.
  return found == own ? std::string_view() : record_word(found);
}

RecordKind detect_kind(std::span<const std::uint8_t> start) {
  for (const RecordLayout &layout : record_layouts())
    if (starts_with(start, layout.signature))
      return layout.kind;
  return RecordKind::unknown;
}

RecordKind detect_kind(const Source &source) {
  std::array<std::uint8_t, kLongestSignature> start{};
  // A file shorter than the longest signature is read as far as it goes: 14 bytes holding just the
  // sound signature are still told as sound.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(source.size, start.size()));
  if (!source.read(0, start.data(), n))
    return RecordKind::unknown;
  return detect_kind(std::span<const std::uint8_t>(start.data(), n));
}

bool replaceable_by_new_record(RecordKind kind, const Source &source) {
  // An empty file carries no signature and would be told as unknown, hence the separate size test.
  return source.size == 0 || detect_kind(source) == kind;
}

Break counted_entries_fit(RecordKind kind, const Source &source) {
  Break broken;
  if (kind == RecordKind::image)
    broken = image::walk(source).broken;
  else if (kind == RecordKind::sound)
    broken = sound::walk_counted(source).broken;
  // Map and unknown kinds are not walked and come out ok here.
  return broken.fault == Fault::head_cut ? Break{} : broken;
}

namespace {

// A map record's last entry that runs past the end of the file is what a cut add left. One
// broken in any other way, or a file without the signature (whose entries may start
// elsewhere), is not ours to cut: the add goes behind it, as it always did.
AddPoint map_add_point(const Source &source) {
  map::Walk walked = map::walk(source);
  bool cut =
      walked.broken.fault == Fault::entry_head_cut || walked.broken.fault == Fault::length_past_end;
  if (walked.signature_ok && (walked.broken.ok() || cut))
    return {{}, walked.end};
  return {{}, source.size};
}

} // namespace

AddPoint add_point(RecordKind kind, const Source &source) {
  switch (kind) {
  case RecordKind::image: {
    image::Walk walked = image::walk(source);
    // Unlike in counted_entries_fit, a head_cut is passed on to the caller.
    return {walked.broken, walked.end};
  }
  case RecordKind::sound: {
    sound::Walk walked = sound::walk_counted(source);
    return {walked.broken, walked.end};
  }
  case RecordKind::map:
    return map_add_point(source);
  case RecordKind::unknown:
    break;
  }
  return {{Fault::signature_wrong, 0, 0, 0, 0}, 0};
}

static_assert(kLongestSignature >= image::kSignatureSize);
static_assert(kLongestSignature >= sound::kSignatureSize);
// The buffer in detect_kind has this size; a longer signature could not match there.
static_assert(kLongestSignature == map::kSignatureSize);

} // namespace formats
