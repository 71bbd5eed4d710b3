// The Tiled documents that `rectool tiled` writes: a TMX map with its tileset in a TSX file
// beside it, or a TMJ map with its tileset embedded. The layer holds global tile ids in CSV
// (map byte b as id b + 1); the tileset's properties carry the TILE file's count, x and y.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rectool::tiled {

struct TilesetOut {
  std::string name;
  std::string image; // beside the tileset
  long long image_width = 0, image_height = 0;
  long long columns = 0, cells = 0; // the image's grid, as Tiled counts it
  long long tile_count = 0;         // the tiles of the TILE file, at most `cells`
  int tile_x = 16, tile_y = 16;
};

struct MapOut {
  long long width = 0, height = 0;
  const std::vector<std::uint8_t> *cells = nullptr; // width * height map bytes
  std::string layer_name = "map";
};

std::string tmx_document(const MapOut &map, const std::string &tileset_file);
std::string tsx_document(const TilesetOut &tileset);
std::string tmj_document(const MapOut &map, const TilesetOut &tileset);

} // namespace rectool::tiled
