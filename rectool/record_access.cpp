#include "record_access.hpp"

#include "formats/image_record.hpp"
#include "formats/map_record.hpp"

#include <algorithm>

namespace rectool {

static_assert(kFontBytes == formats::image::kFontSize);
static_assert(std::tuple_size_v<PaletteLevels> == formats::image::kPaletteSize);
static_assert(kTileBytes == formats::map::kBytesPerTile);

HeadRead read_image_head(const RecordFile &file, ImageHead &head) {
  if (file.source.size < formats::image::kHeadSize)
    return HeadRead::too_short;
  if (!file.source.read(formats::image::kFontOffset, head.font.data(), head.font.size()) ||
      !file.source.read(formats::image::kPaletteOffset, head.palette.data(), head.palette.size()))
    return HeadRead::read_failed;
  return HeadRead::ok;
}

EntryWalk image_entries(const RecordFile &file) {
  EntryWalk found;
  formats::image::Walk walked =
      formats::image::walk(file.source, [&](const formats::image::Entry &e) {
        found.entries.push_back({static_cast<int>(e.number),
                                 formats::image::code_name_of(e.name.data()), e.compressed(),
                                 static_cast<long long>(e.data_offset()),
                                 static_cast<long long>(e.data_size())});
        return formats::Break{};
      });
  found.whole = walked.broken.ok();
  found.broken_at = walked.broken.entry == 0 ? 0 : static_cast<long long>(walked.broken.offset);
  return found;
}

const PictureEntry *find_entry(const EntryWalk &walk, const std::string &selector) {
  for (const PictureEntry &entry : walk.entries) {
    auto name = reinterpret_cast<const std::uint8_t *>(entry.code_name.data());
    if (picks_entry(selector, static_cast<std::uint32_t>(entry.number),
                    std::span(name, entry.code_name.size()), true))
      return &entry;
  }
  return nullptr;
}

MapLookup find_map_entry(const RecordFile &file, int number) {
  MapLookup lookup;
  formats::map::Walk walked = formats::map::walk(file.source, [&](const formats::map::Entry &e) {
    if (static_cast<int>(e.number) != number) {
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
