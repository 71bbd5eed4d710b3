// The Tiled map reader: any bytes as a TMX or TMJ map, and as a TSX or TSJ tileset, go
// through parsing, the choice of layer and the decoding of its cells (CSV, base64, zlib, gzip,
// zstd) without a crash, a read past a buffer or an allocation past the layer's bounds, and a
// layer that decodes holds exactly its width x height cells.
#include "rectool/tiled/tiled_map.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::string error;
  rectool::tiled::Map map;
  if (rectool::tiled::read_map(bytes, map, error)) {
    const rectool::tiled::Layer *layer = rectool::tiled::chosen_layer(map, nullptr, error);
    std::vector<std::uint32_t> gids;
    if (layer && rectool::tiled::decode_layer(*layer, gids, error) &&
        gids.size() != static_cast<std::size_t>(layer->width * layer->height))
      std::abort();
  }
  rectool::tiled::Tileset tileset;
  rectool::tiled::read_tileset(bytes, tileset, error);
  return 0;
}
