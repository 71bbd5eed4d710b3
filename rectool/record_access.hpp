// What rectool's picture commands read of the record files: the kind of a file, the font and
// palette of an image record, where its entries lie, and one entry of a map record.
//
// This is the one place that reads the record layouts for these commands; it goes through
// picbind's layout constants and entry walker today and moves onto the formats library, which
// holds the same layouts for every program, when that lands.
#pragma once

#include "palette_levels.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rectool {

enum class Kind { image, sound, map, other };

// By the signature at the start of the file.
Kind kind_of(int fd);
const char *kind_name(Kind kind);

inline constexpr std::size_t kFontBytes = 3600;
using FontBlock = std::array<std::uint8_t, kFontBytes>;

struct ImageHead {
  FontBlock font{};
  PaletteLevels palette{};
};

enum class HeadRead { ok, too_short, read_failed };
HeadRead read_image_head(int fd, ImageHead &head);

struct PictureEntry {
  int number = 0;
  std::string code_name;
  bool zero_run = false;
  long long data_offset = 0; // the stored picture
  long long data_size = 0;
};

struct EntryWalk {
  std::vector<PictureEntry> entries; // the entries that are whole, in file order
  bool whole = true;                 // every entry that the count promises is there
  long long broken_at = 0;           // offset of the first entry that is not, when not whole
};

// Walks the entries that the image count promises; at most 32767 of them.
EntryWalk image_entries(int fd, long long file_size);

// A number picks the entry of that number, any other text the first entry of that code name.
const PictureEntry *find_entry(const EntryWalk &walk, const std::string &selector);

// One map entry: a map block of x * y tile numbers, then its tile set of 256-byte tiles.
inline constexpr int kTileSide = 16;
inline constexpr std::size_t kTileBytes = kTileSide * kTileSide;

struct MapEntry {
  int number = 0;
  long long offset = 0;
  int map_x = 0, map_y = 0;
  long long map_data = 0; // offset of the map bytes
  int tile_x = 0, tile_y = 0, tile_count = 0;
  long long tile_data = 0; // offset of the tile bytes
};

enum class MapFind { found, no_such_entry, broken, read_failed };

struct MapLookup {
  MapFind result = MapFind::no_such_entry;
  MapEntry entry;          // when found
  int entries_passed = 0;  // entries walked before the result
  long long broken_at = 0; // offset of the entry that breaks, for broken
};

MapLookup find_map_entry(int fd, long long file_size, int number);

} // namespace rectool
