/*
 * Turns stored pictures, font glyphs and maps into IndexedImage values, each a width, a height and
 * a function that fills the next row. Rows come strictly from the top, one per call, and the
 * position lives in shared state captured by the function, so the data outlives the call that made
 * it. Pictures and sheets read their pixels while rows are drawn and can therefore still fail
 * then, whereas fonts and maps are already in memory.
 */
#include "pictures/draw.hpp"

#include "failure.hpp"

#include "formats/le.hpp"
#include "formats/picture.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace rectool {

namespace {

constexpr std::uint8_t kInk = 255;
constexpr std::uint8_t kPaper = 0;
// Fills whatever no glyph or tile covers in the font and tile pictures: the lines between cells
// and the unused cells.
constexpr std::uint8_t kGridColour = 4;

// ---- pictures -------------------------------------------------------------------------------

struct PictureShape {
  int width = 0;
  long long height = 0;
};

enum class ShapeFault { none, no_head, head_mismatch, empty };

// The picture head gives x and y; the pixels that follow must be x * y. With a forced width
// the rows are as many as the pixels fill, the last one padded with colour 0.
ShapeFault picture_shape(int head_x, int head_y, long long pixel_bytes, int forced_width,
                         PictureShape &shape) {
  // open_picture passes -1 when the stored data is shorter than the head.
  if (pixel_bytes < 0)
    return ShapeFault::no_head;
  if (forced_width > 0) {
    if (pixel_bytes == 0)
      return ShapeFault::empty;
    // Rounds up so that a part row counts: 10 pixels at width 4 give 3 rows, and picture_row pads
    // the last.
    shape = {forced_width, (pixel_bytes + forced_width - 1) / forced_width};
    return ShapeFault::none;
  }
  // Each sign is tested on its own because two negative values give a positive product: -2 and -3
  // would otherwise match 6 pixels. The product is taken in long long so that it cannot overflow
  // int.
  if (head_x < 0 || head_y < 0 || static_cast<long long>(head_x) * head_y != pixel_bytes)
    return ShapeFault::head_mismatch;
  // Tested after the mismatch, so only a head that agrees with having no pixels is called empty.
  if (pixel_bytes == 0)
    return ShapeFault::empty;
  shape = {head_x, head_y};
  return ShapeFault::none;
}

// A picture being drawn: its shape and its reader, positioned at the first pixel.
struct OpenPicture {
  std::string what;
  PictureShape shape;
  std::unique_ptr<formats::picture::Reader> pixels;
};

using What = PictureFault::What;

// Call only once broken() reports a fault; any fault other than a cut stream counts as a failed
// read.
PictureFault reader_fault(const formats::picture::Reader &reader) {
  return {reader.broken().fault == formats::Fault::stream_cut ? What::stream_cut
                                                              : What::read_failed};
}

// The whole length of the picture file the stored bytes stand for.
PictureFault picture_length(const formats::Source &source, const StoredPicture &picture,
                            long long &length) {
  length = static_cast<long long>(picture.size);
  // Plain data is as long as it is stored. Data shorter than the head has no compressed part, so
  // its stored size serves too.
  if (!picture.zero_run || picture.size < formats::picture::kHeadSize)
    return {};
  formats::picture::Reader measure(source, picture.offset, picture.size, true);
  // The expanded length is stored nowhere, so a reader of its own runs through the whole stream
  // and counts; the largest 64-bit number stands for no limit. A zero-run picture is thus decoded
  // once to be measured and again to be drawn.
  length = static_cast<long long>(measure.skip(~std::uint64_t{0}));
  return measure.broken().ok() ? PictureFault{} : reader_fault(measure);
}

// Measures first, then reads the head with a fresh reader, which is left standing at the first
// pixel for picture_row. The faults about the head carry x, y and the whole length for the
// caller's message.
PictureFault open_picture(const formats::Source &source, const StoredPicture &stored,
                          int forced_width, std::size_t block, OpenPicture &picture) {
  picture.what = stored.what;
  long long total = 0;
  if (PictureFault fault = picture_length(source, stored, total); !fault.ok())
    return fault;
  picture.pixels = std::make_unique<formats::picture::Reader>(source, stored.offset, stored.size,
                                                              stored.zero_run, block);
  // Zeroed so that x and y have defined values even when fewer bytes than a head are read.
  std::uint8_t head[formats::picture::kHeadSize] = {};
  std::size_t got = picture.pixels->read(head, sizeof head);
  if (!picture.pixels->broken().ok())
    return reader_fault(*picture.pixels);
  int x = formats::get_i16(head + formats::picture::kXOffset);
  int y = formats::get_i16(head + formats::picture::kYOffset);
  // A total of 16 with a 4-byte head leaves 12 pixels, which fits a head of 4 by 3.
  long long pixels = got < sizeof head ? -1 : total - static_cast<long long>(sizeof head);
  switch (picture_shape(x, y, pixels, forced_width, picture.shape)) {
  case ShapeFault::none:
    return {};
  case ShapeFault::no_head:
    return {What::no_head, x, y, total};
  case ShapeFault::head_mismatch:
    return {What::head_mismatch, x, y, total};
  case ShapeFault::empty:
    return {What::empty, x, y, total};
  }
  return {};
}

// One row of a picture into out; a short last row is padded with colour 0.
bool picture_row(OpenPicture &picture, std::uint8_t *out) {
  auto width = static_cast<std::size_t>(picture.shape.width);
  std::size_t got = picture.pixels->read(out, width);
  // Checked before the padding, so that a failed read is not passed off as a short last row.
  if (!picture.pixels->broken().ok()) {
    if (picture.pixels->broken().fault == formats::Fault::stream_cut)
      return fail(picture.what, "the zero-run stream ends between a 0x00 and its count"), false;
    return fail(picture.what, "cannot be read (%s)", reason()), false;
  }
  // With width 4 and 10 pixels the third row reads 2 and clears 2; a full row clears nothing.
  std::memset(out + got, 0, width - got);
  return true;
}

// ---- contact sheet ----------------------------------------------------------------------

constexpr int kSheetGap = 2;
constexpr long long kSheetRowWidth = 1024;
// The pictures of a sheet are all open together, so this block size is multiplied by their number.
constexpr std::size_t kSheetBlock = 4096;

// x is the left edge on the sheet, and picture is an index into the vector given to lay_out, which
// SheetRows must receive in the same order.
struct SheetPlace {
  long long x = 0;
  std::size_t picture = 0;
};
// A strip of pictures with their tops aligned at y, as high as its tallest one.
struct SheetBand {
  long long y = 0, height = 0;
  std::vector<SheetPlace> places;
};

// Pictures left to right in entry order, a new band when the next would pass the row width.
std::vector<SheetBand> lay_out(const std::vector<OpenPicture> &pictures, long long &width,
                               long long &height) {
  // Raised to the widest picture, so that each one fits in a band by itself. Widths 600, 500 and
  // 300 give two bands: 600 alone, since 602 + 500 passes 1024, then 500 at x 0 and 300 at x 502,
  // for a sheet 802 wide.
  long long row_width = kSheetRowWidth;
  for (const OpenPicture &p : pictures)
    row_width = std::max<long long>(row_width, p.shape.width);
  std::vector<SheetBand> bands;
  long long x = 0;
  width = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    long long w = pictures[i].shape.width;
    if (bands.empty() || (x > 0 && x + w > row_width)) {
      long long y = bands.empty() ? 0 : bands.back().y + bands.back().height + kSheetGap;
      bands.push_back({y, 0, {}});
      x = 0;
    }
    bands.back().places.push_back({x, i});
    bands.back().height = std::max(bands.back().height, pictures[i].shape.height);
    // Taken before the gap is added to x, so the sheet ends at the last picture's edge.
    width = std::max(width, x + w);
    x += w + kSheetGap;
  }
  height = bands.empty() ? 0 : bands.back().y + bands.back().height;
  return bands;
}

// Draws the sheet one row per call by taking the next row from each picture that crosses it. The
// readers only move forward, so rows must be asked for in order and each once.
class SheetRows {
public:
  SheetRows(std::vector<OpenPicture> pictures, std::vector<SheetBand> bands, long long width)
      : pictures_(std::move(pictures)), bands_(std::move(bands)),
        width_(static_cast<std::size_t>(width)) {}

  bool fill(std::uint8_t *row) {
    // Gaps, the space below shorter pictures and the space right of a band keep colour 0.
    std::memset(row, 0, width_);
    while (band_ < bands_.size() && y_ >= bands_[band_].y + bands_[band_].height) {
      // A band's pictures are done: only the band being drawn holds read blocks.
      for (const SheetPlace &place : bands_[band_].places)
        pictures_[place.picture].pixels->release();
      ++band_;
    }
    bool ok = true;
    // False in the gap above a band and after the last band, where the row stays blank.
    if (band_ < bands_.size() && y_ >= bands_[band_].y) {
      long long in_band = y_ - bands_[band_].y;
      for (const SheetPlace &place : bands_[band_].places) {
        OpenPicture &picture = pictures_[place.picture];
        // A picture that has given its last row is not read again. After one failure the rest of
        // the row is skipped, so only one line is printed.
        if (in_band < picture.shape.height)
          ok = ok && picture_row(picture, row + place.x);
      }
    }
    ++y_;
    return ok;
  }

private:
  std::vector<OpenPicture> pictures_;
  std::vector<SheetBand> bands_;
  std::size_t width_;
  std::size_t band_ = 0;
  long long y_ = 0;
};

// ---- font ---------------------------------------------------------------------------------

constexpr std::size_t kCellPitchX = formats::kGlyphColumns + 1;
// A glyph and one grid line after it.
constexpr std::size_t kCellPitchY = formats::kGlyphRows + 1;

// A run of glyphs that stand one after another in the font block.
struct FontSet {
  std::size_t first_glyph, glyphs;
};

// Eight initial sets, four vowel sets, four final sets, one set to a row.
std::vector<FontSet> font_sets() {
  // Sets are numbered from 1 and glyphs within a set from 0; the order of the pushes is the order
  // of rows in the picture.
  std::vector<FontSet> sets;
  for (std::size_t s = 1; s <= formats::kInitialSetCount; ++s)
    sets.push_back({formats::initial_glyph(s, 0), formats::kInitialSetSize});
  for (std::size_t s = 1; s <= formats::kVowelSetCount; ++s)
    sets.push_back({formats::vowel_glyph(s, 0), formats::kVowelSetSize});
  for (std::size_t s = 1; s <= formats::kFinalSetCount; ++s)
    sets.push_back({formats::final_glyph(s, 0), formats::kFinalSetSize});
  return sets;
}

// Each glyph row is one byte with the leftmost pixel in the highest bit: 0xC0 inks the first two
// columns.
void draw_glyph(std::vector<std::uint8_t> &sheet, std::size_t sheet_width, std::size_t x0,
                std::size_t y0, const std::uint8_t *rows) {
  for (std::size_t r = 0; r < formats::kGlyphRows; ++r)
    for (std::size_t c = 0; c < formats::kGlyphColumns; ++c)
      sheet[(y0 + r) * sheet_width + x0 + c] = (rows[r] & (0x80u >> c)) ? kInk : kPaper;
}

// A whole picture already in memory, row by row.
IndexedImage image_of(std::vector<std::uint8_t> pixels, std::size_t width, std::size_t height) {
  // Pixels and row counter sit on the heap, shared by copies of the function, so a copy continues
  // where another stopped. There is no check against the height: the function may be called at
  // most height times.
  auto held = std::make_shared<std::vector<std::uint8_t>>(std::move(pixels));
  auto y = std::make_shared<std::size_t>(0);
  return {static_cast<long long>(width), static_cast<long long>(height),
          [held, y, width](std::uint8_t *row) {
            std::memcpy(row, held->data() + (*y)++ * width, width);
            return true;
          }};
}

// ---- maps -------------------------------------------------------------------------------

constexpr int kTileSide = formats::map::kTileSide;
constexpr std::size_t kTileBytes = formats::map::kBytesPerTile;
constexpr int kTilesAcross = 16;

// A map byte that names no tile of the set: a box with a cross in it.
std::uint8_t marked_pixel(int tx, int ty) {
  bool edge = tx == 0 || ty == 0 || tx == kTileSide - 1 || ty == kTileSide - 1;
  // Besides the edge, the two diagonals are inked: tx equal to ty, and the pair adding up to the
  // last column.
  return edge || tx == ty || tx + ty == kTileSide - 1 ? kInk : kPaper;
}

bool read_block(const formats::Source &source, std::uint64_t offset, const std::string &path,
                std::vector<std::uint8_t> &out) {
  // The caller sets the size of out to the length wanted; an empty block succeeds without touching
  // the source.
  if (out.empty() || source.read(offset, out.data(), out.size()))
    return true;
  return fail(path, "cannot be read (%s)", reason()), false;
}

} // namespace

PictureFault draw_picture(const formats::Source &source, const StoredPicture &picture,
                          int forced_width, IndexedImage &out) {
  // On the heap because the row function goes on reading from it after this call has returned.
  auto open = std::make_shared<OpenPicture>();
  PictureFault fault = open_picture(source, picture, forced_width, formats::kStreamBlock, *open);
  // On a fault out is left as it was.
  if (fault.ok())
    out = {open->shape.width, open->shape.height,
           [open](std::uint8_t *row) { return picture_row(*open, row); }};
  return fault;
}

PictureFault draw_sheet(const formats::Source &source, std::span<const StoredPicture> stored,
                        int forced_width, IndexedImage &out, std::size_t &failed) {
  std::vector<OpenPicture> pictures(stored.size());
  // The loop counter is the caller's variable, so on a fault it names the picture that could not
  // be opened; on success it equals the number of pictures.
  for (failed = 0; failed < stored.size(); ++failed)
    if (PictureFault fault =
            open_picture(source, stored[failed], forced_width, kSheetBlock, pictures[failed]);
        !fault.ok())
      return fault;
  long long width = 0, height = 0;
  // The layout needs the shapes, so it has to come before the pictures are moved into SheetRows.
  std::vector<SheetBand> bands = lay_out(pictures, width, height);
  auto rows = std::make_shared<SheetRows>(std::move(pictures), std::move(bands), width);
  out = {width, height, [rows](std::uint8_t *row) { return rows->fill(row); }};
  return {};
}

IndexedImage draw_font(const FontBlock &font) {
  std::vector<FontSet> sets = font_sets();
  // The sheet's width rests on this set being the largest; a longer one would draw past the right
  // edge.
  std::size_t widest = formats::kFinalSetSize;
  // The extra 1 is the grid line along the left and top, since each cell brings only the line
  // after it.
  std::size_t width = 1 + widest * kCellPitchX, height = 1 + sets.size() * kCellPitchY;
  // Starts as solid grid colour, and glyphs are drawn over it; the lines and the cells behind a
  // shorter set are what stays uncovered.
  std::vector<std::uint8_t> sheet(width * height, kGridColour);
  for (std::size_t s = 0; s < sets.size(); ++s)
    for (std::size_t g = 0; g < sets[s].glyphs; ++g)
      draw_glyph(sheet, width, 1 + g * kCellPitchX, 1 + s * kCellPitchY,
                 &font[(sets[s].first_glyph + g) * formats::kGlyphRows]);
  return image_of(std::move(sheet), width, height);
}

bool read_map_picture(const formats::Source &source, const formats::map::Entry &entry,
                      const std::string &path, MapPicture &out) {
  out.entry = entry;
  out.cells.resize(entry.map_size());
  out.tiles.resize(entry.tile_size());
  // The tiles are read only if the cells were, so a failure prints one line.
  return read_block(source, entry.map_data_offset(), path, out.cells) &&
         read_block(source, entry.tile_data_offset(), path, out.tiles);
}

long long cells_beyond_tiles(const MapPicture &map) {
  long long beyond = 0;
  for (std::uint8_t cell : map.cells)
    beyond += cell >= map.entry.tile.count;
  // Adds 1 for each comparison that holds. Tiles count from 0, so with 10 tiles the value 10 is
  // the first one beyond.
  return beyond;
}

IndexedImage draw_map(MapPicture picture) {
  auto map = std::make_shared<MapPicture>(std::move(picture));
  auto y = std::make_shared<long long>(0);
  // Refers into the shared map, which the row function keeps alive.
  const formats::map::Entry &e = map->entry;
  auto fill = [map, y](std::uint8_t *row) {
    const formats::map::Entry &entry = map->entry;
    long long cell_row = *y / kTileSide;
    int ty = static_cast<int>(*y % kTileSide);
    for (int cx = 0; cx < entry.map.x; ++cx) {
      // Cells are stored row by row, map.x to a row, and each value is a tile number.
      std::uint8_t tile = map->cells[static_cast<std::size_t>(cell_row * entry.map.x + cx)];
      std::uint8_t *out = row + cx * kTileSide;
      // Tiles hold one byte per pixel, so a tile's line is copied whole. A number beyond the set
      // would index past the tiles and gets the marked box instead.
      if (tile < entry.tile.count)
        std::memcpy(out, &map->tiles[tile * kTileBytes + static_cast<std::size_t>(ty) * kTileSide],
                    kTileSide);
      else
        for (int tx = 0; tx < kTileSide; ++tx)
          out[tx] = marked_pixel(tx, ty);
    }
    ++*y;
    return true;
  };
  return {static_cast<long long>(e.map.x) * kTileSide, static_cast<long long>(e.map.y) * kTileSide,
          fill};
}

long long tile_sheet_columns(long long cells) {
  // 0 cells give 1 column, 5 give 5, and 40 give 16.
  return std::clamp<long long>(cells, 1, kTilesAcross);
}

IndexedImage draw_tile_sheet(MapPicture picture, long long cells) {
  auto map = std::make_shared<MapPicture>(std::move(picture));
  long long count = map->entry.tile.count;
  // Never fewer cells than tiles, so no tile is left out, and at least one so that the sheet is
  // not empty.
  cells = std::max({cells, count, 1LL});
  // With 20 tiles and 40 cells there are 16 columns and 3 rows: cells 0 to 19 show tiles, 20 to 39
  // the marked box, and the last 8 places stay paper.
  long long across = tile_sheet_columns(cells), down = (cells + across - 1) / across;
  auto y = std::make_shared<long long>(0);
  auto fill = [map, y, across, cells, count](std::uint8_t *row) {
    long long tile_row = *y / kTileSide;
    int ty = static_cast<int>(*y % kTileSide);
    ++*y;
    std::memset(row, kPaper, static_cast<std::size_t>(across * kTileSide));
    for (long long tx = 0; tx < across; ++tx) {
      long long cell = tile_row * across + tx;
      std::uint8_t *out = row + tx * kTileSide;
      if (cell < count)
        std::memcpy(out,
                    &map->tiles[static_cast<std::size_t>(cell) * kTileBytes +
                                static_cast<std::size_t>(ty) * kTileSide],
                    kTileSide);
      else if (cell < cells)
        for (int x = 0; x < kTileSide; ++x)
          out[x] = marked_pixel(x, ty);
    }
    return true;
  };
  return {across * kTileSide, down * kTileSide, fill};
}

// Lays the tiles out with grid lines between them, at most 16 to a row. It needs at least one
// tile, as the number of rows comes from a division by across.
IndexedImage draw_tiles(MapPicture picture) {
  auto map = std::make_shared<MapPicture>(std::move(picture));
  int count = map->entry.tile.count;
  int across = std::min(kTilesAcross, count);
  int down = (count + across - 1) / across;
  constexpr int kPitch = kTileSide + 1;
  // 20 tiles make 16 columns and 2 rows, each cell with its own line after it and one more line at
  // the left and top.
  long long width = 1 + across * kPitch, height = 1 + down * kPitch;
  auto y = std::make_shared<long long>(0);
  auto fill = [map, y, width, across, count](std::uint8_t *row) {
    std::memset(row, kGridColour, static_cast<std::size_t>(width));
    long long in_pitch = *y % kPitch;
    int tile_row = static_cast<int>(*y / kPitch);
    // Advanced before the early return, or the function would give the first grid line forever.
    ++*y;
    if (in_pitch == 0)
      return true;
    for (int tx = 0; tx < across; ++tx) {
      int tile = tile_row * across + tx;
      // Places behind the last tile in the bottom row keep the grid colour.
      if (tile < count)
        std::memcpy(row + 1 + tx * kPitch,
                    &map->tiles[static_cast<std::size_t>(tile) * kTileBytes +
                                static_cast<std::size_t>(in_pitch - 1) * kTileSide],
                    kTileSide);
    }
    return true;
  };
  return {width, height, fill};
}

} // namespace rectool
