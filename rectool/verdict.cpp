/*
 * Judges an input by the kind the caller names and gives back the first break found, together with
 * a one-line summary of the contents. check_file picks one checker for each kind: records go whole
 * to the walkers in formats, while the loose inputs have just their head read into a small buffer
 * and judged with the input's size. check_heads answers with the break alone and takes a route of
 * its own for images. Nothing is kept between calls, so they may come in any order.
 */
#include "verdict.hpp"

#include "fault_text.hpp"

#include "formats/image_record.hpp"
#include "formats/map_record.hpp"
#include "formats/picture.hpp"
#include "formats/sound_record.hpp"

#include <array>

namespace rectool {

namespace {

using formats::Break;

Verdict check_image(const formats::Source &source) {
  std::uint32_t packed = 0;
  // The callback only counts the packed entries; the empty Break it returns adds no fault of its
  // own. With 2 such pictures the summary ends in " (2 zero-run)".
  formats::image::Walk walked = formats::image::check(source, [&](const auto &entry) {
    packed += entry.compressed() ? 1 : 0;
    return Break{};
  });
  std::string summary = "image record, " + counted(walked.entries, "picture", "pictures");
  if (packed > 0)
    summary += " (" + std::to_string(packed) + " zero-run)";
  // The summary is given beside a break too, with the counts that the walk reported.
  return {walked.broken, summary};
}

Verdict check_sound(const formats::Source &source) {
  formats::sound::Walk walked = formats::sound::check(source);
  return {walked.broken, "sound record, " + counted(walked.melodies, "melody", "melodies") + ", " +
                             counted(walked.sounds, "sound", "sounds")};
}

Verdict check_map(const formats::Source &source) {
  formats::map::Walk walked = formats::map::check(source);
  return {walked.broken, "map record, " + counted(walked.entries, "entry", "entries")};
}

// The first bytes of a loose input, as many as its head needs.
template <std::size_t N>
std::span<const std::uint8_t> start_of(const formats::Source &source,
                                       std::array<std::uint8_t, N> &buf) {
  // The size is narrowed only where it is below N, so the cast loses nothing.
  std::size_t n = source.size < N ? static_cast<std::size_t>(source.size) : N;
  // A failed read gives an empty span, so the zeros in buf are not taken for a head. The span
  // points into buf, which the caller must keep alive while using it.
  if (!source.read(0, buf.data(), n))
    n = 0;
  return std::span<const std::uint8_t>(buf.data(), n);
}

Verdict check_picture(const formats::Source &source) {
  std::array<std::uint8_t, formats::picture::kHeadSize> buf{};
  auto head = formats::picture::parse_head(start_of(source, buf));
  // A short input and an unreadable one both end here, as a cut head with the size found and the
  // size needed.
  if (!head)
    return {{formats::Fault::head_cut, 0, 0, static_cast<std::int64_t>(source.size),
             formats::picture::kHeadSize},
            ""};
  return {{},
          "picture file, x " + std::to_string(head->x) + ", y " + std::to_string(head->y) + ", " +
              counted(source.size, "byte", "bytes")};
}

Verdict check_map_input(const formats::Source &source) {
  std::array<std::uint8_t, formats::map::kMapHeadSize> buf{};
  // The size goes in separately because the span holds no more than the head.
  formats::map::MapInput input = formats::map::check_map_input(start_of(source, buf), source.size);
  return {input.broken,
          "MAP file, x " + std::to_string(input.head.x) + ", y " + std::to_string(input.head.y)};
}

Verdict check_tile_input(const formats::Source &source) {
  std::array<std::uint8_t, formats::map::kTileHeadSize> buf{};
  formats::map::TileInput input =
      formats::map::check_tile_input(start_of(source, buf), source.size);
  // The count is raised to at least 0 before the cast: -1 would turn into 18446744073709551615
  // tiles in the summary.
  return {input.broken, "TILE file, x " + std::to_string(input.head.x) + ", y " +
                            std::to_string(input.head.y) + ", " +
                            counted(static_cast<std::uint64_t>(std::max<int>(input.head.count, 0)),
                                    "tile", "tiles")};
}

} // namespace

Verdict check_file(const formats::Source &source, FileKind kind) {
  switch (kind) {
  case FileKind::image:
    return check_image(source);
  case FileKind::sound:
    return check_sound(source);
  case FileKind::map:
    return check_map(source);
  case FileKind::picture:
    return check_picture(source);
  case FileKind::map_input:
    return check_map_input(source);
  case FileKind::tile_input:
    return check_tile_input(source);
  }
  // Reached only by a value outside the listed kinds; it gives an empty verdict.
  return {};
}

Break check_heads(const formats::Source &source, FileKind kind) {
  switch (kind) {
  case FileKind::image: {
    // Walks the image record without the per-picture callback of check_image, then has tail_fault
    // compare where the walk ended with the size.
    formats::image::Walk walked = formats::image::walk(source);
    return formats::image::tail_fault(walked, source.size);
  }
  case FileKind::sound:
    return formats::sound::check(source).broken;
  case FileKind::map:
    return formats::map::check(source).broken;
  // The loose inputs are judged from their heads anyway, so the full check serves and its summary
  // is dropped.
  default:
    return check_file(source, kind).broken;
  }
}

} // namespace rectool
