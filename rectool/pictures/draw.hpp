// The drawings of the record files' pictures: each reads what it needs through formats/ and
// returns an image; none writes anything. A failure prints one line and returns false.
#pragma once

#include "pictures/image.hpp"

#include "formats/han8x10.hpp"
#include "formats/map_record.hpp"
#include "formats/source.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rectool {

// A picture file's bytes where they lie in a file: plain, or zero-run behind its 4 head bytes.
struct StoredPicture {
  std::string what; // "FILE" or "FILE: entry N", for the lines
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool zero_run = false;
};

// Why a stored picture cannot be drawn, as data: each command words it in its own way.
struct PictureFault {
  enum class What {
    none,
    stream_cut,    // the zero-run stream ends between a 0x00 and its count
    read_failed,   // errno says why
    no_head,       // `bytes` are too few for the picture head
    head_mismatch, // the head says x * y, but `bytes` - 4 bytes of pixels follow
    empty,         // x * y is 0
  };
  What what = What::none;
  int x = 0, y = 0;
  long long bytes = 0; // the whole picture file's length
  bool ok() const { return what == What::none; }
};

// The picture x by y as its head says, or with forced_width (above 0) that many pixels to a
// row, the last row padded with colour 0. A row that cannot be read says so in one line naming
// picture.what.
PictureFault draw_picture(const formats::Source &source, const StoredPicture &picture,
                          int forced_width, IndexedImage &out);

// Every picture on one sheet, left to right in order with a gap of 2, a new band of them
// wherever the next would pass 1024 pixels (or the widest picture); the gaps in colour 0. The
// first picture that cannot be drawn stops it: `failed` is its index.
PictureFault draw_sheet(const formats::Source &source, std::span<const StoredPicture> pictures,
                        int forced_width, IndexedImage &out, std::size_t &failed);

// The font of an image record: one glyph set to a row (8 initial, 4 vowel, 4 final), each
// glyph in a cell of the grid colour.
using FontBlock = std::array<std::uint8_t, formats::kGlyphRows * formats::kGlyphCount>;
IndexedImage draw_font(const FontBlock &font);

// A map entry's map and tile set, as read from its record.
struct MapPicture {
  formats::map::Entry entry;
  std::vector<std::uint8_t> cells; // map x * map y tile numbers
  std::vector<std::uint8_t> tiles; // tile count * 256 palette indexes
};

// Reads the entry's map and tiles; false after one line naming `path`.
bool read_map_picture(const formats::Source &source, const formats::map::Entry &entry,
                      const std::string &path, MapPicture &out);

// Each map byte drawn as its 16 x 16 tile; a byte that names no tile of the set as a box with a
// cross. The map must not be empty.
IndexedImage draw_map(MapPicture map);
// How many map bytes name no tile of the set.
long long cells_beyond_tiles(const MapPicture &map);

// The tile set, 16 tiles to a row in a grid; the set must not be empty.
IndexedImage draw_tiles(MapPicture map);

// The tile set as a sheet of `cells` 16 x 16 cells with no grid, 16 to a row (fewer when there
// are fewer), as Tiled and import-tiles read one: the set's tiles first, then marked boxes for
// the cells past it. `cells` is at least the tile count and at least 1.
IndexedImage draw_tile_sheet(MapPicture map, long long cells);
// How many cells a row of that sheet holds.
long long tile_sheet_columns(long long cells);

} // namespace rectool
