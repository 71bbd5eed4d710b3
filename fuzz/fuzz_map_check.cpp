// The map record's walk over arbitrary bytes as a whole file, and the input checks over
// arbitrary heads: every entry and every input that passes keeps the one rule of bounds and
// lies inside its file.
#include "formats/map_record.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace formats;

namespace {

void check_inputs(const std::uint8_t *data, std::size_t size) {
  if (size < 8)
    return;
  std::uint64_t file_size;
  std::memcpy(&file_size, data, sizeof file_size);
  std::span<const std::uint8_t> start(data + 8, size - 8);
  map::MapInput m = map::check_map_input(start, file_size);
  if (m.broken.ok() &&
      (!map::map_bounds(m.head).ok() ||
       map::kMapDataOffset + std::uint64_t{map::map_data_size(m.head)} > file_size))
    std::abort();
  map::TileInput t = map::check_tile_input(start, file_size);
  if (t.broken.ok() &&
      (!map::tile_bounds(t.head).ok() ||
       map::kTileDataOffset + std::uint64_t{map::tile_data_size(t.head)} > file_size))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  check_inputs(data, size);
  Source source = memory_source({data, size});
  std::uint64_t last_end = map::kFirstEntryOffset;
  map::Walk walked = map::check(source, [&](const map::Entry &e) {
    if (e.offset != last_end || e.end() > size || !map::map_bounds(e.map).ok() ||
        !map::tile_bounds(e.tile).ok())
      std::abort();
    last_end = e.end();
    return Break{};
  });
  if (walked.broken.ok() && last_end != size && size >= map::kSignatureSize)
    std::abort();
  return 0;
}
