// What the catalogue draws, row by row: a stored picture, the font sheet, a map with its tiles
// and its tile set, each through the same reading pieces as rectool png.
#pragma once

#include "catalogue_files.hpp"
#include "picture_source.hpp"
#include "record_access.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rectool::catalogue {

struct Canvas {
  long long width = 0, height = 0;
  Rows rows;
};

// A stored picture; empty `why` when it can be drawn, else what stops it.
struct PictureRows {
  PictureShape shape;
  std::unique_ptr<PictureBytes> pixels;
  std::string why;
};
PictureRows open_picture(int fd, long long offset, long long size, bool zero_run);
Canvas picture_canvas(PictureRows &picture);

// The 360 glyphs, one set to a row, ink 255 on paper 0 in a grid of colour 4.
Canvas font_canvas(const FontBlock &font);

// One map entry's map bytes and tiles, read whole (at most 64 KiB each).
struct MapPieces {
  int map_x = 0, map_y = 0, tiles = 0;
  std::vector<std::uint8_t> cells, tile_bytes;
  long long unnamed_cells() const;
};
// The map, a 16 x 16 tile for each cell; a cell that names no tile is a crossed box.
Canvas map_canvas(const MapPieces &map);
// The tiles, 16 to a row, in a grid.
Canvas tile_set_canvas(const MapPieces &map);

} // namespace rectool::catalogue
