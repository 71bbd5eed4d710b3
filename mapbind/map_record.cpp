/*
 * Judges the first bytes of a map or tile input and turns an accepted head into the fields, data
 * length and input offset of an entry's block. No file is read here; the checks work only on the
 * bytes and length passed in. A check has to pass before its block is built, because the size
 * helpers cast signed values to unsigned and a negative one would become a huge length.
 */
#include "map_record.hpp"

#include "host/le.hpp"

#include <algorithm>

namespace mapbind {

std::array<std::uint8_t, kSignatureSize> signature() {
  std::array<std::uint8_t, kSignatureSize> header{};
  // The 24 characters fill indexes 0 to 23, leaving the last for the mark.
  std::copy(kSignatureText.begin(), kSignatureText.end(), header.begin());
  header[kSignatureSize - 1] = kEndOfFileMark;
  return header;
}

namespace {

std::uint32_t map_data_size(const MapHead &head) {
  return static_cast<std::uint32_t>(head.x) * static_cast<std::uint32_t>(head.y);
}

std::uint32_t tile_data_size(const TileHead &head) {
  return static_cast<std::uint32_t>(head.size) * kBytesPerTile;
}

} // namespace

MapCheck check_map_input(std::span<const std::uint8_t> start, std::uint64_t file_size) {
  MapCheck check;
  if (file_size < kMapHeadSize || start.size() < kMapHeadSize) {
    check.fault = InputFault::short_head;
    return check;
  }
  check.head.x = host::get_i16(&start[kMapXOffset]);
  check.head.y = host::get_i16(&start[kMapYOffset]);
  // The sign test comes first so that the product is meaningful. A 300 by 200 map needs 60000
  // bytes, so a file of at least 60004; 300 by 300 gives 90000 and is too large. A zero dimension
  // passes with no data.
  if (check.head.x < 0 || check.head.y < 0)
    check.fault = InputFault::negative_dimension;
  // Both factors are at most 32767, so the product cannot overflow 32 bits.
  else if (map_data_size(check.head) > kMaxMapData)
    check.fault = InputFault::map_too_large;
  else if (file_size - kMapDataOffset < map_data_size(check.head))
    check.fault = InputFault::short_data;
  return check;
}

TileCheck check_tile_input(std::span<const std::uint8_t> start, std::uint64_t file_size) {
  TileCheck check;
  if (file_size < kTileHeadSize || start.size() < kTileHeadSize) {
    check.fault = InputFault::short_head;
    return check;
  }
  check.head.x = host::get_i16(&start[kTileXOffset]);
  check.head.y = host::get_i16(&start[kTileYOffset]);
  check.head.size = host::get_i16(&start[kTileCountOffset]);
  check.head.temp = start[kTileDroppedByteOffset];
  // A count of 2 needs 512 bytes behind the 7-byte header, so a file of at least 519.
  if (check.head.size < 0 || check.head.size > kMaxTileCount)
    check.fault = InputFault::tile_count_range;
  else if (file_size - kTileDataOffset < tile_data_size(check.head))
    check.fault = InputFault::short_data;
  return check;
}

Block map_block(const MapHead &head) {
  Block block;
  host::put_u16(&block.fields[kMapBlockXOffset], static_cast<std::uint16_t>(head.x));
  host::put_u16(&block.fields[kMapBlockYOffset], static_cast<std::uint16_t>(head.y));
  // Only four of the six field bytes count here.
  block.field_count = kMapBlockFieldsSize;
  block.data_size = map_data_size(head);
  block.input_offset = kMapDataOffset;
  return block;
}

Block tile_block(const TileHead &head) {
  Block block;
  host::put_u16(&block.fields[kTileBlockXOffset], static_cast<std::uint16_t>(head.x));
  host::put_u16(&block.fields[kTileBlockYOffset], static_cast<std::uint16_t>(head.y));
  host::put_u16(&block.fields[kTileBlockCountOffset], static_cast<std::uint16_t>(head.size));
  block.field_count = kTileBlockFieldsSize;
  block.data_size = tile_data_size(head);
  // Input data starts at 7 though the block has six field bytes, which skips the dropped byte.
  block.input_offset = kTileDataOffset;
  return block;
}

} // namespace mapbind
