#include "record_access.hpp"

#include "args.hpp"
#include "host/fd.hpp"
#include "host/le.hpp"
#include "mapbind/map_record.hpp"
#include "picbind/image_record.hpp"
#include "tunebind/sound_record.hpp"

#include <algorithm>

namespace rectool {

static_assert(kFontBytes == picbind::kFontSize);
static_assert(std::tuple_size_v<PaletteLevels> == picbind::kPaletteSize);

namespace {

template <std::size_t N>
bool starts_with(const std::uint8_t *bytes, std::size_t n, const std::array<std::uint8_t, N> &sig) {
  return n >= N && std::equal(sig.begin(), sig.end(), bytes);
}

} // namespace

Kind kind_of(int fd) {
  std::array<std::uint8_t, mapbind::kSignatureSize> start{};
  std::size_t n = 0;
  while (n < start.size() && host::pread_exact(fd, &start[n], 1, static_cast<off_t>(n)))
    ++n;
  if (starts_with(start.data(), n, picbind::HEADER))
    return Kind::image;
  if (starts_with(start.data(), n, tunebind::kSignature))
    return Kind::sound;
  if (n == mapbind::kSignatureSize &&
      std::equal(mapbind::kSignatureText.begin(), mapbind::kSignatureText.end(), start.begin()) &&
      start[mapbind::kSignatureSize - 1] == mapbind::kEndOfFileMark)
    return Kind::map;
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
  if (size < static_cast<long long>(picbind::kHeadSize))
    return HeadRead::too_short;
  if (!host::pread_exact(fd, head.font.data(), head.font.size(), picbind::kFontOffset) ||
      !host::pread_exact(fd, head.palette.data(), head.palette.size(), picbind::kPaletteOffset))
    return HeadRead::read_failed;
  return HeadRead::ok;
}

EntryWalk image_entries(int fd, long long file_size) {
  EntryWalk walk;
  // The walker reads each entry's head at the entry's own offset just before it visits the
  // entry, so the last offset it asked for is where the visited entry starts.
  long long last_read = 0;
  picbind::ReadAt read_at = [&](long long offset, std::uint8_t *buf, std::size_t n) {
    last_read = offset;
    return host::pread_exact(fd, buf, n, static_cast<off_t>(offset));
  };
  picbind::WalkResult result =
      picbind::walk_entries(read_at, file_size, [&](const picbind::ListedEntry &listed) {
        std::uint8_t length[picbind::kEntryLengthSize];
        host::pread_exact(fd, length, sizeof length, static_cast<off_t>(last_read));
        long long stored =
            host::get_i32(length) - static_cast<long long>(picbind::kEntryFieldsSize);
        walk.entries.push_back({listed.number, listed.code_name, listed.compressed,
                                last_read + static_cast<long long>(picbind::kEntryHeadSize),
                                stored});
      });
  walk.whole = result.end == picbind::WalkEnd::complete;
  walk.broken_at = result.end == picbind::WalkEnd::head_missing ? 0 : result.stopped_at;
  return walk;
}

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
  long long pos = mapbind::kFirstEntryOffset;
  for (int n = 1; pos < file_size; ++n) {
    MapEntry entry;
    entry.number = n;
    entry.offset = pos;
    std::uint8_t map_fields[mapbind::kMapBlockFieldsSize];
    std::uint8_t tile_fields[mapbind::kTileBlockFieldsSize];
    lookup.broken_at = pos;
    lookup.result = MapFind::broken;
    if (pos + static_cast<long long>(sizeof map_fields) > file_size)
      return lookup;
    if (!host::pread_exact(fd, map_fields, sizeof map_fields, static_cast<off_t>(pos)))
      return lookup.result = MapFind::read_failed, lookup;
    entry.map_x = host::get_i16(map_fields + mapbind::kMapBlockXOffset);
    entry.map_y = host::get_i16(map_fields + mapbind::kMapBlockYOffset);
    long long map_size = static_cast<long long>(entry.map_x) * entry.map_y;
    if (entry.map_x < 0 || entry.map_y < 0 || map_size > mapbind::kMaxMapData)
      return lookup;
    entry.map_data = pos + static_cast<long long>(sizeof map_fields);
    long long tile_block = entry.map_data + map_size;
    if (tile_block + static_cast<long long>(sizeof tile_fields) > file_size)
      return lookup;
    if (!host::pread_exact(fd, tile_fields, sizeof tile_fields, static_cast<off_t>(tile_block)))
      return lookup.result = MapFind::read_failed, lookup;
    entry.tile_x = host::get_i16(tile_fields + mapbind::kTileBlockXOffset);
    entry.tile_y = host::get_i16(tile_fields + mapbind::kTileBlockYOffset);
    entry.tile_count = host::get_i16(tile_fields + mapbind::kTileBlockCountOffset);
    if (entry.tile_count < 0 || entry.tile_count > mapbind::kMaxTileCount)
      return lookup;
    entry.tile_data = tile_block + static_cast<long long>(sizeof tile_fields);
    long long next = entry.tile_data + entry.tile_count * static_cast<long long>(kTileBytes);
    if (next > file_size)
      return lookup;
    if (n == number) {
      lookup.result = MapFind::found;
      lookup.entry = entry;
      return lookup;
    }
    lookup.entries_passed = n;
    pos = next;
  }
  lookup.result = MapFind::no_such_entry;
  return lookup;
}

} // namespace rectool
