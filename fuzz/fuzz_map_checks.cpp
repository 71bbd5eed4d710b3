// The map tool's input checks over arbitrary headers and file sizes: an input that passes
// declares data that fits its file and the record layout's 16-bit counts.
#include "mapbind/map_record.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 8)
    return 0;
  std::uint64_t file_size;
  std::memcpy(&file_size, data, sizeof file_size);
  std::span<const std::uint8_t> start(data + 8, size - 8);

  mapbind::MapCheck map = mapbind::check_map_input(start, file_size);
  if (map.fault == mapbind::InputFault::none) {
    mapbind::Block block = mapbind::map_block(map.head);
    if (map.head.x < 0 || map.head.y < 0 || block.data_size > mapbind::kMaxMapData ||
        block.data_size != static_cast<std::uint32_t>(map.head.x * map.head.y) ||
        block.input_offset + static_cast<std::uint64_t>(block.data_size) > file_size)
      std::abort();
  }
  mapbind::TileCheck tile = mapbind::check_tile_input(start, file_size);
  if (tile.fault == mapbind::InputFault::none) {
    mapbind::Block block = mapbind::tile_block(tile.head);
    if (tile.head.size < 0 || tile.head.size > mapbind::kMaxTileCount ||
        block.data_size != static_cast<std::uint32_t>(tile.head.size) * 256 ||
        block.input_offset + static_cast<std::uint64_t>(block.data_size) > file_size)
      std::abort();
  }
  return 0;
}
