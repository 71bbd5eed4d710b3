// The map record file and its two inputs.
//
// Record file: a 25-byte signature, then entries back to back with no count or index. An entry
// is a map block (map x, map y, x * y map bytes) followed by a tile block (tile x, tile y, tile
// count, count * 256 tile bytes). Integers are signed 16-bit little-endian.
//
// MAP file:  x, y, then x * y map bytes.
// TILE file: x, y, tile count, one byte the entry does not keep, then count * 256 tile bytes.
// Whatever either file holds behind its data is not read.
#pragma once

#include "fault.hpp"
#include "source.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace formats::map {

// Signature: 24 characters and the DOS end-of-file mark, no terminating zero.
inline constexpr std::string_view kSignatureText = "VELMORAK [MAP&TILE FILE]";
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;
inline constexpr std::size_t kSignatureSize = 25;
inline constexpr std::size_t kFirstEntryOffset = kSignatureSize;

// MAP file.
inline constexpr std::size_t kMapXOffset = 0;
inline constexpr std::size_t kMapYOffset = 2;
inline constexpr std::size_t kMapHeadSize = 4;
inline constexpr std::size_t kMapDataOffset = 4;

// TILE file.
inline constexpr std::size_t kTileXOffset = 0;
inline constexpr std::size_t kTileYOffset = 2;
inline constexpr std::size_t kTileCountOffset = 4;
inline constexpr std::size_t kTileDroppedByteOffset = 6;
inline constexpr std::size_t kTileHeadSize = 7;
inline constexpr std::size_t kTileDataOffset = 7;
inline constexpr std::size_t kBytesPerTile = 256;
// A tile is 16 x 16 palette indexes, row by row.
inline constexpr int kTileSide = 16;
static_assert(kTileSide * kTileSide == kBytesPerTile);

// Map block of an entry: x, y, then the map data.
inline constexpr std::size_t kMapBlockXOffset = 0;
inline constexpr std::size_t kMapBlockYOffset = 2;
inline constexpr std::size_t kMapBlockFieldsSize = 4;
// Tile block of an entry: x, y, tile count, then the tile data.
inline constexpr std::size_t kTileBlockXOffset = 0;
inline constexpr std::size_t kTileBlockYOffset = 2;
inline constexpr std::size_t kTileBlockCountOffset = 4;
inline constexpr std::size_t kTileBlockFieldsSize = 6;

// Both data lengths are 16-bit byte counts in the game's reader.
inline constexpr std::uint32_t kMaxMapData = 65535;
inline constexpr int kMaxTileCount = 255;

std::array<std::uint8_t, kSignatureSize> signature();

struct MapHead {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

struct TileHead {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t count = 0;
  std::uint8_t dropped = 0; // the TILE file's byte at offset 6; no entry keeps it
};

// The bounds that every entry keeps, the one rule for inputs and records alike: map x and y
// not negative, x * y at most 65535, tile count 0 to 255. The Break names the field and its
// value; its entry and offset are left for the caller.
Break map_bounds(const MapHead &head);
Break tile_bounds(const TileHead &head);

std::uint32_t map_data_size(const MapHead &head);   // for heads within their bounds
std::uint32_t tile_data_size(const TileHead &head); // for heads within their bounds

struct MapInput {
  Break broken; // head_cut, dimension_negative, map_too_large, data_cut
  MapHead head;
};

struct TileInput {
  Break broken; // head_cut, tile_count_range, data_cut
  TileHead head;
};

// Judges an input from its first bytes (as many of the header as the file holds) and its
// length, before anything is written.
MapInput check_map_input(std::span<const std::uint8_t> start, std::uint64_t file_size);
TileInput check_tile_input(std::span<const std::uint8_t> start, std::uint64_t file_size);

// One block of an entry: its fields, then data_size bytes taken from the input at input_offset.
struct Block {
  std::array<std::uint8_t, kTileBlockFieldsSize> fields{};
  std::size_t field_count = 0;
  std::uint32_t data_size = 0;
  std::uint32_t input_offset = 0;

  std::size_t size() const { return field_count + data_size; }
};

// For heads that passed their check.
Block map_block(const MapHead &head);
Block tile_block(const TileHead &head);

struct Entry {
  std::uint32_t number = 0; // from 1, in file order
  std::uint64_t offset = 0; // of its map block
  MapHead map;
  TileHead tile; // dropped is always 0: the record does not keep it
  std::uint64_t tile_offset = 0;

  std::uint64_t map_data_offset() const { return offset + kMapBlockFieldsSize; }
  std::uint32_t map_size() const { return map_data_size(map); }
  std::uint64_t tile_data_offset() const { return tile_offset + kTileBlockFieldsSize; }
  std::uint32_t tile_size() const { return tile_data_size(tile); }
  std::uint64_t end() const { return tile_data_offset() + tile_size(); }
};

struct Walk {
  bool signature_ok = false;
  std::uint32_t entries = 0; // entries walked whole
  std::uint64_t end = 0;     // offset behind the last whole entry, once the head is read
  Break broken;              // Fault::none when the entries end exactly at the end of the file
};

// A Break that is not ok stops the walk and becomes its result.
using Visit = std::function<Break(const Entry &)>;

// Walks the entries from offset 25 to the end of the file, reading only the block fields.
// An entry counts only when it keeps the bounds and lies inside the file.
Walk walk(const Source &source, const Visit &visit = {});

// The walk and the signature.
Walk check(const Source &source, const Visit &visit = {});

} // namespace formats::map
