#include "record_kind.hpp"

#include "image_record.hpp"
#include "map_record.hpp"
#include "sound_record.hpp"

#include <algorithm>

namespace formats {

namespace {

template <typename Signature>
bool starts_with(std::span<const std::uint8_t> start, const Signature &signature) {
  return start.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), start.begin());
}

} // namespace

RecordKind detect_kind(std::span<const std::uint8_t> start) {
  if (starts_with(start, image::kSignature))
    return RecordKind::image;
  if (starts_with(start, sound::kSignature))
    return RecordKind::sound;
  if (starts_with(start, map::signature()))
    return RecordKind::map;
  return RecordKind::unknown;
}

static_assert(kLongestSignature >= image::kSignatureSize);
static_assert(kLongestSignature >= sound::kSignatureSize);
static_assert(kLongestSignature == map::kSignatureSize);

} // namespace formats
