// Tile sheets: PNG pictures of 16 x 16 cells, row by row, one tile a cell, taken into TILE data
// through the palette as `import` takes pictures, and TILE data drawn as such a sheet.
//
// A tile is 16 x 16 palette indexes, row by row (256 bytes); a TILE file holds x, y, the tile
// count, one byte the record drops, then 256 bytes a tile. A sheet that rectool draws says in
// text chunks (tile-count, tile-x, tile-y) how many of its cells are tiles and the TILE file's
// x and y, so that taking it back gives the same TILE file.
#pragma once

#include "tiled_map.hpp"

#include "output_file.hpp"
#include "picture_import.hpp"
#include "pictures/draw.hpp"
#include "png_io.hpp"
#include "record_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rectool::tiled {

inline constexpr int kSheetColumns = 16;
inline constexpr std::size_t kBytesPerTile = 256;
inline constexpr long long kLargestTileCount = 255;

// What a TILE file holds.
struct TileData {
  int x = 16, y = 16;              // the TILE file's head fields; no length depends on them
  std::vector<std::uint8_t> tiles; // 256 bytes a tile
  long long count() const { return static_cast<long long>(tiles.size() / kBytesPerTile); }
};

// Where the cells of a sheet lie: `margin` pixels from the top left, `spacing` pixels apart,
// `columns` to a row, the first `count` of them read.
struct SheetGrid {
  long long margin = 0, spacing = 0, columns = 0, count = 0;
};

class SheetImport {
public:
  // Reads the PNG's head; false after one line naming `what`.
  bool open(const RecordFile &png, const std::string &what, const ImportSettings &settings);
  std::uint32_t width() const { return import_.width(); }
  std::uint32_t height() const { return import_.height(); }
  bool keeps_indexes() const { return import_.keeps_indexes(); }
  // A whole number in the text chunk of that keyword, if the PNG has one.
  std::optional<long long> text_number(const std::string &keyword) const;
  // The cells of the grid that the picture holds whole, at most.
  long long cells_within(const SheetGrid &grid) const;

  // The tiles of the grid's first `count` cells, 256 bytes each; false after one line.
  bool read(const SheetGrid &grid, std::vector<std::uint8_t> &tiles);

private:
  std::string what_;
  long long file_size_ = 0;
  PictureImport import_;
};

// The TILE data as a map picture without a map, for the drawings (pictures/draw.hpp).
MapPicture tiles_picture(const TileData &data);
// The text chunks that tell a sheet's tile count and the TILE file's x and y.
PngTexts sheet_texts(const TileData &data);

// A loose TILE file or MAP file read whole, judged as check judges it; false after one line.
bool read_tile_input(const RecordFile &file, TileData &data);
bool read_map_input(const RecordFile &file, long long &x, long long &y,
                    std::vector<std::uint8_t> &cells);

// The bytes of a TILE file (its dropped byte 0) and of a MAP file, into an output opened by the
// caller; false after one line.
bool write_tile_file(OutputFile &out, const TileData &data);
bool write_map_file(OutputFile &out, long long x, long long y,
                    const std::vector<std::uint8_t> &cells);

// Writes the image as an indexed PNG into out (opened by the caller); false after one line.
bool write_png_file(OutputFile &out, IndexedImage image, const Palette &palette,
                    const PngTexts &texts);

} // namespace rectool::tiled
