// The map record file and its two inputs as the tool reads them.
//
// Record file: a 25-byte signature, then entries back to back with no count or index. An entry
// is a map block (map x, map y, x * y map bytes) followed by a tile block (tile x, tile y, tile
// count, count * 256 tile bytes). Integers are signed 16-bit little-endian.
//
// MAP file:  x, y, then x * y map bytes.
// TILE file: x, y, tile count, one byte the entry does not keep, then count * 256 tile bytes.
// Whatever either file holds behind its data is not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mapbind {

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
  std::int16_t size = 0;
  std::uint8_t temp = 0;
};

enum class InputFault {
  none,
  short_head,         // the file ends before its header
  short_data,         // the file ends before its declared data
  negative_dimension, // map x or y below 0
  map_too_large,      // map x * y above 65535
  tile_count_range,   // tile count below 0 or above 255
};

struct MapCheck {
  InputFault fault = InputFault::none;
  MapHead head;
};

struct TileCheck {
  InputFault fault = InputFault::none;
  TileHead head;
};

// Judges an input from its first bytes (as many of the header as the file holds) and its
// length, before anything is written.
MapCheck check_map_input(std::span<const std::uint8_t> start, std::uint64_t file_size);
TileCheck check_tile_input(std::span<const std::uint8_t> start, std::uint64_t file_size);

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

} // namespace mapbind
