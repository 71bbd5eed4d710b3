/*
 * Turns record files into the plain structs of the picture commands by running the formats
 * library's walkers over a descriptor and copying what the entry callbacks see. A walk is bounded
 * by the file size that the caller passes in, and its broken result tells a complete walk from a
 * damaged one. image_entries collects a list that find_entry searches afterwards, while
 * find_map_entry searches during the walk and stops at the hit.
 */
#include "record_access.hpp"

#include "args.hpp"
#include "formats/image_record.hpp"
#include "formats/map_record.hpp"
#include "formats/record_kind.hpp"
#include "host/fd.hpp"

#include <algorithm>

namespace rectool {

// read_image_head fills its buffers by their own size, so a size that differs from the record
// layout must stop the build.
static_assert(kFontBytes == formats::image::kFontSize);
static_assert(std::tuple_size_v<PaletteLevels> == formats::image::kPaletteSize);
static_assert(kTileBytes == formats::map::kBytesPerTile);

Kind kind_of(int fd) {
  switch (formats::detect_kind(host::fd_source(fd))) {
  case formats::RecordKind::image:
    return Kind::image;
  case formats::RecordKind::sound:
    return Kind::sound;
  case formats::RecordKind::map:
    return Kind::map;
  case formats::RecordKind::unknown:
    break;
  }
  return Kind::other;
}

const char *kind_name(Kind kind) {
  switch (kind) {
  case Kind::image:
    return "image record";
  case Kind::sound:
    return "sound record";
  case Kind::map:
    return "map record";
  case Kind::other:
    break;
  }
  return "file of no known kind";
}

HeadRead read_image_head(int fd, ImageHead &head) {
  long long size = host::file_size(fd);
  if (size < 0)
    return HeadRead::read_failed;
  // Tested before reading, so that a short file is told apart from a failed read.
  if (size < static_cast<long long>(formats::image::kHeadSize))
    return HeadRead::too_short;
  if (!host::pread_exact(fd, head.font.data(), head.font.size(), formats::image::kFontOffset) ||
      !host::pread_exact(fd, head.palette.data(), head.palette.size(),
                         formats::image::kPaletteOffset))
    return HeadRead::read_failed;
  return HeadRead::ok;
}

EntryWalk image_entries(int fd, long long file_size) {
  EntryWalk found;
  formats::Source source = host::fd_source(fd);
  // A negative size becomes 0; cast directly, -1 would turn into the largest 64-bit size.
  source.size = static_cast<std::uint64_t>(std::max(0LL, file_size));
  formats::image::Walk walked = formats::image::walk(source, [&](const formats::image::Entry &e) {
    found.entries.push_back(
        {static_cast<int>(e.number), formats::image::code_name_of(e.name.data()), e.compressed(),
         static_cast<long long>(e.data_offset()), static_cast<long long>(e.data_size())});
    return formats::Break{};
  });
  found.whole = walked.broken.ok();
  // A break at entry 0 belongs to no entry, so its offset is given as 0.
  found.broken_at = walked.broken.entry == 0 ? 0 : static_cast<long long>(walked.broken.offset);
  return found;
}

// The result points into walk.entries and lasts only as long as that vector is unchanged. A
// selector that parses as a number is not tried as a code name: "3" without an entry 3 gives null
// even if a picture is named "3".
const PictureEntry *find_entry(const EntryWalk &walk, const std::string &selector) {
  long long number = 0;
  if (parse_decimal(selector, 1LL << 40, number)) {
    for (const PictureEntry &entry : walk.entries)
      if (entry.number == number)
        return &entry;
    return nullptr;
  }
  for (const PictureEntry &entry : walk.entries)
    if (entry.code_name == selector)
      return &entry;
  return nullptr;
}

MapLookup find_map_entry(int fd, long long file_size, int number) {
  MapLookup lookup;
  formats::Source source = host::fd_source(fd);
  source.size = static_cast<std::uint64_t>(std::max(0LL, file_size));
  formats::map::Walk walked = formats::map::walk(source, [&](const formats::map::Entry &e) {
    if (static_cast<int>(e.number) != number) {
      // Keeps the number of the last entry passed: 2 when entry 3 is sought behind 1 and 2.
      lookup.entries_passed = static_cast<int>(e.number);
      return formats::Break{};
    }
    MapEntry &entry = lookup.entry;
    entry.number = number;
    entry.offset = static_cast<long long>(e.offset);
    entry.map_x = e.map.x;
    entry.map_y = e.map.y;
    entry.map_data = static_cast<long long>(e.map_data_offset());
    entry.tile_x = e.tile.x;
    entry.tile_y = e.tile.y;
    entry.tile_count = e.tile.count;
    entry.tile_data = static_cast<long long>(e.tile_data_offset());
    lookup.result = MapFind::found;
    // Found: stop the walk here.
    formats::Break stop;
    stop.fault = formats::Fault::sink_stopped;
    return stop;
  });
  // Must come before the test of walked.broken: the stop asked for above is itself a fault, and a
  // hit could otherwise be taken for damage.
  if (lookup.result == MapFind::found)
    return lookup;
  if (walked.broken.ok()) {
    lookup.result = MapFind::no_such_entry;
    return lookup;
  }
  lookup.result =
      walked.broken.fault == formats::Fault::read_failed ? MapFind::read_failed : MapFind::broken;
  lookup.broken_at = static_cast<long long>(walked.broken.offset);
  return lookup;
}

} // namespace rectool
