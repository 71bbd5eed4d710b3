/*
 * Turns stored pictures, the font block and map pieces into canvases: a width, a height and a
 * callable that fills one row per call, top to bottom. open_picture checks the head and leaves its
 * reader at the first pixel, and picture_canvas reads on from there. Positions only move forward,
 * so a canvas can be drawn once and must not be asked for more rows than its height. Except for
 * the font's, the callables refer to the object passed in, which must outlive the canvas.
 */
#include "catalogue_drawing.hpp"

#include "formats/han8x10.hpp"
#include "host/le.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace rectool::catalogue {

namespace {

constexpr std::size_t kPictureBuffer = 64 * 1024;
constexpr int kGlyphWidth = 8, kGlyphHeight = 10;
constexpr std::uint8_t kInk = 255, kPaper = 0, kGrid = 4;

// The first glyph and the length of each set, in sheet order: initials, vowels, finals. Set
// numbers start at 1, not 0.
std::vector<std::pair<std::size_t, std::size_t>> font_sets() {
  std::vector<std::pair<std::size_t, std::size_t>> sets;
  for (std::size_t s = 1; s <= formats::kInitialSetCount; ++s)
    sets.emplace_back(formats::initial_glyph(s, 0), formats::kInitialSetSize);
  for (std::size_t s = 1; s <= formats::kVowelSetCount; ++s)
    sets.emplace_back(formats::vowel_glyph(s, 0), formats::kVowelSetSize);
  for (std::size_t s = 1; s <= formats::kFinalSetCount; ++s)
    sets.emplace_back(formats::final_glyph(s, 0), formats::kFinalSetSize);
  return sets;
}

// Ink on the border and both diagonals of a tile: with a side of 16, (3, 3) and (3, 12) are ink
// and (3, 5) is paper.
std::uint8_t crossed(int tx, int ty) {
  bool edge = tx == 0 || ty == 0 || tx == kTileSide - 1 || ty == kTileSide - 1;
  return edge || tx == ty || tx + ty == kTileSide - 1 ? kInk : kPaper;
}

} // namespace

PictureRows open_picture(int fd, long long offset, long long size, bool zero_run) {
  PictureRows picture;
  bool cut = false;
  long long total = picture_size(fd, offset, size, zero_run, cut);
  // Returns before a reader is made, so pixels stays null whenever the size could not be had; why
  // must be checked before picture_canvas.
  if (cut || total < 0) {
    picture.why = cut ? "not drawn: the zero-run stream ends between a 0x00 and its count"
                      : "not drawn: the entry cannot be read";
    return picture;
  }
  picture.pixels = std::make_unique<PictureBytes>(fd, offset, size, zero_run, kPictureBuffer);
  std::uint8_t head[4] = {};
  std::size_t got = picture.pixels->read(head, sizeof head);
  int x = host::get_i16(head), y = host::get_i16(head + 2);
  // Fewer than four head bytes are passed as -1; otherwise the count is what follows the head, so
  // a total of 64004 leaves 64000 bytes to match against x and y.
  switch (picture_shape(x, y, got < 4 ? -1 : total - 4, 0, picture.shape)) {
  case ShapeFault::none:
    break;
  case ShapeFault::no_head:
    picture.why = "not drawn: too few bytes for the picture head";
    break;
  case ShapeFault::head_mismatch:
    picture.why = "not drawn: the picture head says " + std::to_string(x) + " x " +
                  std::to_string(y) + ", but " + std::to_string(total - 4) +
                  " bytes of pixels follow";
    break;
  case ShapeFault::empty:
    picture.why = "not drawn: the picture is empty";
    break;
  }
  return picture;
}

Canvas picture_canvas(PictureRows &picture) {
  auto width = static_cast<std::size_t>(picture.shape.width);
  return {picture.shape.width, picture.shape.height, [&picture, width](std::uint8_t *row) {
            std::size_t got = picture.pixels->read(row, width);
            // A row that comes up short is filled with colour 0; only a failed read, not an early
            // end, stops the drawing.
            std::memset(row + got, 0, width - got);
            return !picture.pixels->read_failed();
          }};
}

Canvas font_canvas(const FontBlock &font) {
  constexpr std::size_t kPitchX = kGlyphWidth + 1, kPitchY = kGlyphHeight + 1;
  auto sets = font_sets();
  // The width is taken from the final sets, so no other set may hold more glyphs. Shorter sets
  // leave the rest of their row in the grid colour the sheet starts with.
  std::size_t width = 1 + formats::kFinalSetSize * kPitchX, height = 1 + sets.size() * kPitchY;
  auto sheet = std::make_shared<std::vector<std::uint8_t>>(width * height, kGrid);
  for (std::size_t s = 0; s < sets.size(); ++s)
    for (std::size_t g = 0; g < sets[s].second; ++g)
      for (std::size_t r = 0; r < kGlyphHeight; ++r)
        for (std::size_t c = 0; c < kGlyphWidth; ++c) {
          // Bit 0x80 is the leftmost pixel. Row 3, column 4 of glyph 2 in the second set lands at
          // y = 1 + 11 + 3 = 15, x = 1 + 18 + 4 = 23.
          std::uint8_t bits = font[(sets[s].first + g) * kGlyphHeight + r];
          (*sheet)[(1 + s * kPitchY + r) * width + 1 + g * kPitchX + c] =
              (bits & (0x80u >> c)) ? kInk : kPaper;
        }
  auto y = std::make_shared<std::size_t>(0);
  return {static_cast<long long>(width), static_cast<long long>(height),
          [sheet, y, width](std::uint8_t *row) {
            std::memcpy(row, &(*sheet)[(*y)++ * width], width);
            return true;
          }};
}

long long MapPieces::unnamed_cells() const {
  return std::count_if(cells.begin(), cells.end(), [&](std::uint8_t c) { return c >= tiles; });
}

Canvas map_canvas(const MapPieces &map) {
  auto y = std::make_shared<long long>(0);
  return {static_cast<long long>(map.map_x) * kTileSide,
          static_cast<long long>(map.map_y) * kTileSide, [&map, y](std::uint8_t *row) {
            // With a side of 16, row 35 of the drawing is row 3 of the tiles in cell row 2. cells
            // must hold map_x * map_y bytes.
            long long cell_row = *y / kTileSide;
            int ty = static_cast<int>(*y % kTileSide);
            for (int cx = 0; cx < map.map_x; ++cx) {
              std::uint8_t tile = map.cells[static_cast<std::size_t>(cell_row * map.map_x + cx)];
              std::uint8_t *out = row + cx * kTileSide;
              if (tile < map.tiles)
                std::memcpy(out, &map.tile_bytes[tile * kTileBytes + ty * kTileSide], kTileSide);
              else
                for (int tx = 0; tx < kTileSide; ++tx)
                  out[tx] = crossed(tx, ty);
            }
            ++*y;
            return true;
          }};
}

Canvas tile_set_canvas(const MapPieces &map) {
  constexpr int kAcross = 16, kPitch = kTileSide + 1;
  int across = std::min(kAcross, map.tiles);
  // Rounds up: 20 tiles give 16 across and 2 down, 273 x 35 pixels. No tiles give a single grid
  // pixel, without a division by zero.
  int down = across ? (map.tiles + across - 1) / across : 0;
  long long width = 1 + across * kPitch, height = 1 + down * kPitch;
  auto y = std::make_shared<long long>(0);
  return {width, height, [&map, y, across, width](std::uint8_t *row) {
            std::memset(row, kGrid, static_cast<std::size_t>(width));
            long long in_pitch = *y % kPitch;
            int tile_row = static_cast<int>(*y / kPitch);
            ++*y;
            // Row 0 of each pitch is a grid line, so tile pixels start at in_pitch 1; places past
            // the last tile keep the grid colour.
            for (int tx = 0; in_pitch != 0 && tx < across; ++tx) {
              int tile = tile_row * across + tx;
              if (tile < map.tiles)
                std::memcpy(row + 1 + tx * kPitch,
                            &map.tile_bytes[static_cast<std::size_t>(tile) * kTileBytes +
                                            static_cast<std::size_t>(in_pitch - 1) * kTileSide],
                            kTileSide);
            }
            return true;
          }};
}

} // namespace rectool::catalogue
