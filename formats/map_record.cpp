/*
 * Checks map and tile inputs, describes the blocks that an entry is written from, and walks the
 * entries of a record file. Inputs and records pass through the same map_bounds and tile_bounds,
 * so an accepted input also keeps the bounds that walk demands later. The size functions rely on
 * those bounds, which is why each reader tests the bounds first and the room for the data second.
 * As the record has no index, the sizes of one entry are all that locates the next, and the first
 * bad entry ends the walk.
 */
#include "map_record.hpp"

#include "le.hpp"

#include <algorithm>

namespace formats::map {

std::array<std::uint8_t, kSignatureSize> signature() {
  std::array<std::uint8_t, kSignatureSize> header{};
  std::copy(kSignatureText.begin(), kSignatureText.end(), header.begin());
  // The text fills the first 24 bytes, so the mark lands right behind it at index 24.
  header[kSignatureSize - 1] = kEndOfFileMark;
  return header;
}

Break map_bounds(const MapHead &head) {
  // If both are negative, x is the one reported. Zero is allowed and gives a map without data.
  if (head.x < 0 || head.y < 0)
    return {Fault::dimension_negative, 0, 0, head.x < 0 ? head.x : head.y, 0};
  // Both factors are at most 32767, so the product cannot overflow 32 bits.
  std::int64_t size = static_cast<std::int64_t>(head.x) * head.y;
  // The limit is on the product, not on either side: 300 x 218 is 65400 and passes, 300 x 219 is
  // 65700 and does not.
  if (size > kMaxMapData)
    return {Fault::map_too_large, 0, 0, size, kMaxMapData};
  return {};
}

Break tile_bounds(const TileHead &head) {
  // 255 tiles take 65280 bytes, which a 16-bit length can hold; 256 tiles would take 65536, one
  // more than it can.
  if (head.count < 0 || head.count > kMaxTileCount)
    return {Fault::tile_count_range, 0, 0, head.count, kMaxTileCount};
  return {};
}

std::uint32_t map_data_size(const MapHead &head) {
  // A negative side would become a number above four billion in the cast, so the head has to pass
  // map_bounds first.
  return static_cast<std::uint32_t>(head.x) * static_cast<std::uint32_t>(head.y);
}

std::uint32_t tile_data_size(const TileHead &head) {
  return static_cast<std::uint32_t>(head.count) * kBytesPerTile;
}

namespace {

Break head_cut(std::uint64_t file_size, std::size_t head_size) {
  return {Fault::head_cut, 0, 0, static_cast<std::int64_t>(file_size),
          static_cast<std::int64_t>(head_size)};
}

// The input's data must lie inside it, behind its head.
Break data_fits(std::uint64_t file_size, std::size_t data_offset, std::uint32_t data_size) {
  // file_size must be at least data_offset, or the difference wraps; both callers have tested that
  // against their head size. A 10 x 10 map in a file of 100 bytes is refused, as only 96 follow
  // the head. Extra bytes are accepted.
  if (file_size - data_offset < data_size)
    return {Fault::data_cut, 0, data_offset, data_size,
            static_cast<std::int64_t>(file_size - data_offset)};
  return {};
}

MapHead parse_map_head(const std::uint8_t *p) {
  // Serves the MAP file and an entry's map block alike, because both hold x at offset 0 and y at
  // offset 2.
  return {formats::get_i16(p + kMapXOffset), formats::get_i16(p + kMapYOffset)};
}

TileHead parse_tile_block(const std::uint8_t *p) {
  return {formats::get_i16(p + kTileBlockXOffset), formats::get_i16(p + kTileBlockYOffset),
          formats::get_i16(p + kTileBlockCountOffset), 0};
}

} // namespace

MapInput check_map_input(std::span<const std::uint8_t> start, std::uint64_t file_size) {
  MapInput input;
  // Both sizes matter: the span must hold the fields read below, and the file size must not be
  // smaller than the data offset that data_fits subtracts.
  if (file_size < kMapHeadSize || start.size() < kMapHeadSize) {
    input.broken = head_cut(file_size, kMapHeadSize);
    return input;
  }
  input.head = parse_map_head(start.data());
  input.broken = map_bounds(input.head);
  // The data size means nothing for a head outside its bounds, so the room is tested only after
  // them, and the bounds' Break is kept.
  if (input.broken.ok())
    input.broken = data_fits(file_size, kMapDataOffset, map_data_size(input.head));
  return input;
}

TileInput check_tile_input(std::span<const std::uint8_t> start, std::uint64_t file_size) {
  TileInput input;
  if (file_size < kTileHeadSize || start.size() < kTileHeadSize) {
    input.broken = head_cut(file_size, kTileHeadSize);
    return input;
  }
  input.head.x = formats::get_i16(&start[kTileXOffset]);
  input.head.y = formats::get_i16(&start[kTileYOffset]);
  input.head.count = formats::get_i16(&start[kTileCountOffset]);
  // Kept in the head for the caller to see, although tile_block does not write it.
  input.head.dropped = start[kTileDroppedByteOffset];
  input.broken = tile_bounds(input.head);
  if (input.broken.ok())
    input.broken = data_fits(file_size, kTileDataOffset, tile_data_size(input.head));
  return input;
}

Block map_block(const MapHead &head) {
  Block block;
  // The cast keeps the bit pattern, so get_i16 returns the same signed value.
  formats::put_u16(&block.fields[kMapBlockXOffset], static_cast<std::uint16_t>(head.x));
  formats::put_u16(&block.fields[kMapBlockYOffset], static_cast<std::uint16_t>(head.y));
  // Only 4 of the array's 6 bytes belong to a map block; a writer has to go by field_count and not
  // by the array's size.
  block.field_count = kMapBlockFieldsSize;
  block.data_size = map_data_size(head);
  block.input_offset = kMapDataOffset;
  return block;
}

Block tile_block(const TileHead &head) {
  Block block;
  formats::put_u16(&block.fields[kTileBlockXOffset], static_cast<std::uint16_t>(head.x));
  formats::put_u16(&block.fields[kTileBlockYOffset], static_cast<std::uint16_t>(head.y));
  formats::put_u16(&block.fields[kTileBlockCountOffset], static_cast<std::uint16_t>(head.count));
  block.field_count = kTileBlockFieldsSize;
  block.data_size = tile_data_size(head);
  // Starts at 7, behind the byte at offset 6, and so leaves that byte out of the entry.
  block.input_offset = kTileDataOffset;
  return block;
}

namespace {

// The bound's Break placed at the entry's block.
Break placed(Break broken, std::uint32_t number, std::uint64_t offset) {
  // The bounds know only the head and return entry 0. The number has to be filled in here, since
  // check takes 0 in a failed walk to mean that the head was not read.
  broken.entry = number;
  broken.offset = offset;
  return broken;
}

// Reads `n` block-field bytes at `pos`, or says why not.
Break read_fields(const Source &source, std::uint32_t number, std::uint64_t pos, std::size_t n,
                  std::uint8_t *out) {
  std::uint64_t left = source.size - pos;
  if (left < n)
    return {Fault::entry_head_cut, number, pos, static_cast<std::int64_t>(n),
            static_cast<std::int64_t>(left)};
  if (!source.read(pos, out, n))
    return {Fault::read_failed, number, pos, 0, 0};
  return {};
}

Break data_inside(const Source &source, std::uint32_t number, std::uint64_t block,
                  std::uint64_t data, std::uint32_t size) {
  // data lies directly behind fields that were just read, so it is not past the end and the
  // difference cannot wrap. The Break carries the block's offset, not that of its data.
  std::uint64_t left = source.size - data;
  if (size > left)
    return {Fault::length_past_end, number, block, size, static_cast<std::int64_t>(left)};
  return {};
}

// The entry at `pos`, or why it is not whole.
Break read_entry(const Source &source, std::uint32_t number, std::uint64_t pos, Entry &entry) {
  // Sized for the larger tile block and used for the map fields first.
  std::uint8_t fields[kTileBlockFieldsSize];
  entry.number = number;
  entry.offset = pos;
  if (Break b = read_fields(source, number, pos, kMapBlockFieldsSize, fields); !b.ok())
    return b;
  entry.map = parse_map_head(fields);
  if (Break b = map_bounds(entry.map); !b.ok())
    return placed(b, number, pos);
  // Must pass before the tile block is looked for: it proves that tile_offset is not behind the
  // end of the file, which read_fields needs for its subtraction.
  if (Break b = data_inside(source, number, pos, entry.map_data_offset(), entry.map_size());
      !b.ok())
    return b;
  // For an entry at 25 with a 10 x 10 map, the data starts at 29 and the tile block at 129. With
  // two tiles their data starts at 135 and the entry ends at 647.
  entry.tile_offset = entry.map_data_offset() + entry.map_size();
  if (Break b = read_fields(source, number, entry.tile_offset, kTileBlockFieldsSize, fields);
      !b.ok())
    return b;
  entry.tile = parse_tile_block(fields);
  if (Break b = tile_bounds(entry.tile); !b.ok())
    return placed(b, number, entry.tile_offset);
  return data_inside(source, number, entry.tile_offset, entry.tile_data_offset(),
                     entry.tile_size());
}

} // namespace

Walk walk(const Source &source, const Visit &visit) {
  Walk result;
  if (source.size < kSignatureSize) {
    result.broken = head_cut(source.size, kSignatureSize);
    return result;
  }
  std::array<std::uint8_t, kSignatureSize> head{};
  if (!source.read(0, head.data(), head.size())) {
    result.broken = {Fault::read_failed, 0, 0, 0, 0};
    return result;
  }
  // A mismatch is only noted here and the walk goes on; check turns it into a fault.
  result.signature_ok = head == signature();
  result.end = kFirstEntryOffset;
  // Each whole entry is at least 10 bytes long and lies inside the file, so end grows with every
  // round and stops exactly at the size. A file of just 25 bytes is a valid record with no
  // entries.
  while (result.end < source.size) {
    Entry entry;
    if (Break b = read_entry(source, result.entries + 1, result.end, entry); !b.ok()) {
      result.broken = b;
      return result;
    }
    if (visit)
      if (Break b = visit(entry); !b.ok()) {
        result.broken = b;
        return result;
      }
    // Counted only after the visit accepted it, so a stopped walk reports the entries before the
    // refused one.
    ++result.entries;
    result.end = entry.end();
  }
  return result;
}

Walk check(const Source &source, const Visit &visit) {
  Walk result = walk(source, visit);
  // A file of another kind is named so, rather than by the first entry it seems to break.
  bool head_read = result.broken.entry != 0 || result.broken.ok();
  // A failure with entry 0 stays as it is: when the head is cut or unreadable, signature_ok is
  // false merely because nothing was compared. The walk is already over here, so the visit may
  // have seen entries of a file that is then refused for its signature.
  if (head_read && !result.signature_ok)
    result.broken = {Fault::signature_wrong, 0, 0, 0, 0};
  return result;
}

} // namespace formats::map
