/*
 * Cuts the tiles out of a PNG sheet and carries tile and map data between memory and TILE, MAP and
 * PNG files. A SheetImport must be opened first; it keeps the picture's name and file size for its
 * messages, then counts the cells of a grid and copies them out. The file readers judge the head
 * against the file's size before they size a buffer by it, and the writers put out a head and then
 * the data. Failures come back as false, and what was filled or written by then is not undone.
 */
#include "tile_sheet.hpp"

#include "failure.hpp"
#include "fault_text.hpp"
#include "kinds/kind.hpp"
#include "pictures/png_write.hpp"
#include "tiled_text.hpp"

#include "formats/le.hpp"
#include "formats/map_record.hpp"
#include "host/status.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rectool::tiled {

namespace {

// Sink and none share the plain ending. A stop asked for by the sink in SheetImport::read counts
// as success there and does not come here.
std::string import_fault(const PictureImport &import, long long file_size) {
  switch (import.fault()) {
  case PictureImport::Fault::not_png:
    return "is not a PNG that can be read (" + std::string(import.error()) + ")";
  case PictureImport::Fault::too_large:
    return "is " + std::to_string(import.width()) + " x " + std::to_string(import.height()) +
           " pixels, larger than a picture can be (32767 x 32767)";
  case PictureImport::Fault::forged:
    return "says " + std::to_string(import.width()) + " x " + std::to_string(import.height()) +
           " pixels, more than a file of " + std::to_string(file_size) +
           " bytes can hold (cut or forged)";
  case PictureImport::Fault::broken:
    return "is not a PNG that can be read whole (" + std::string(import.error()) + ")";
  case PictureImport::Fault::sink:
  case PictureImport::Fault::none:
    break;
  }
  return "cannot be read";
}

} // namespace

bool SheetImport::open(const RecordFile &png, const std::string &what,
                       const ImportSettings &settings) {
  what_ = what;
  file_size_ = static_cast<long long>(png.source.size);
  if (import_.open(png.fd.get(), file_size_, settings))
    return true;
  report_note(what_, import_fault(import_, file_size_));
  return false;
}

// The first text that has the keyword and parses as a number wins; one with the keyword but no
// number is passed over.
std::optional<long long> SheetImport::text_number(const std::string &keyword) const {
  long long value = 0;
  for (const auto &[key, text] : import_.head().texts)
    if (key == keyword && parse_number(text, value))
      return value;
  return std::nullopt;
}

long long SheetImport::cells_within(const SheetGrid &grid) const {
  long long pitch = kTileSide + grid.spacing;
  // The last row has no gap behind it, so one spacing is added before dividing. With margin 1,
  // spacing 2 and height 54, (54 - 2 + 2) / 18 gives 3 rows. A picture smaller than its margins
  // can go below zero, hence the max.
  long long rows = (static_cast<long long>(height()) - 2 * grid.margin + grid.spacing) / pitch;
  return std::max(0LL, rows) * grid.columns;
}

// Tiles are stored whole, one after another, while the picture arrives row by row, so each pixel
// row is dealt out among the tiles it crosses. The caller sees to it that the columns fit the
// width and that cells_within covers the count: cells the picture lacks would stay zero.
bool SheetImport::read(const SheetGrid &grid, std::vector<std::uint8_t> &tiles) {
  tiles.assign(static_cast<std::size_t>(grid.count) * kBytesPerTile, 0);
  if (grid.count == 0)
    return true;
  long long pitch = kTileSide + grid.spacing;
  long long y = 0;
  bool done = false;
  auto sink = [&](const std::uint8_t *indexes, std::size_t) {
    // With margin 1 and spacing 2, picture row 17 is 16 in the grid and falls in the gap, while
    // row 20 is 19 and so row 1 of the second line of tiles.
    long long in_grid = y++ - grid.margin;
    if (in_grid < 0 || in_grid % pitch >= kTileSide)
      return true;
    long long row = in_grid / pitch, ty = in_grid % pitch;
    for (long long column = 0; column < grid.columns; ++column) {
      long long cell = row * grid.columns + column;
      if (cell >= grid.count)
        break;
      std::memcpy(&tiles[static_cast<std::size_t>(cell) * kBytesPerTile +
                         static_cast<std::size_t>(ty) * kTileSide],
                  indexes + grid.margin + column * pitch, kTileSide);
    }
    // Once the last cell's last row is in, the rest of the picture is not read.
    done = ty == kTileSide - 1 && (row + 1) * grid.columns >= grid.count;
    // False stops the conversion. With 5 tiles in 4 columns that happens at the last pixel row of
    // the second line of tiles, where 2 * 4 reaches 5.
    return !done;
  };
  // The sink's early stop is no failure, so done is looked at after convert has run, and it
  // outweighs a false result.
  if (import_.convert(sink) || done)
    return true;
  report_note(what_, import_fault(import_, file_size_));
  return false;
}

// The casts keep 16 bits, so the values must fit already; import_map takes x and y only from
// -32768 to 32767.
MapPicture tiles_picture(const TileData &data) {
  MapPicture picture;
  picture.entry.tile.x = static_cast<std::int16_t>(data.x);
  picture.entry.tile.y = static_cast<std::int16_t>(data.y);
  picture.entry.tile.count = static_cast<std::int16_t>(data.count());
  picture.tiles = data.tiles;
  return picture;
}

// Plain decimal text, which text_number can turn back into numbers, a minus sign included.
PngTexts sheet_texts(const TileData &data) {
  return {{"tile-count", std::to_string(data.count())},
          {"tile-x", std::to_string(data.x)},
          {"tile-y", std::to_string(data.y)}};
}

namespace {

// A file shorter than the head gives a shorter span, and a failed read an empty one, so the check
// that follows meets both as a head cut short. The span points into buf.
std::span<const std::uint8_t> head_of(const RecordFile &file, std::uint8_t *buf, std::size_t n) {
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, file.source.size));
  return file.source.read(0, buf, n) ? std::span<const std::uint8_t>(buf, n)
                                     : std::span<const std::uint8_t>();
}

bool read_data(const RecordFile &file, std::uint64_t offset, std::vector<std::uint8_t> &out) {
  // The caller has sized out to the bytes it wants. With none wanted, nothing is read and the call
  // succeeds.
  if (out.empty() || file.source.read(offset, out.data(), out.size()))
    return true;
  return fail(file.path, "cannot be read (%s)", reason()), false;
}

} // namespace

bool read_tile_input(const RecordFile &file, TileData &data) {
  std::uint8_t buf[formats::map::kTileHeadSize] = {};
  formats::map::TileInput input =
      formats::map::check_tile_input(head_of(file, buf, sizeof buf), file.source.size);
  if (!input.broken.ok())
    return fail(file.path, "%s", fault_text(input.broken, kTileInputKind).c_str()), false;
  data.x = input.head.x;
  data.y = input.head.y;
  // The head sets the size, so this must stay behind the check above. If the read then fails, data
  // has already changed and should be dropped.
  data.tiles.resize(formats::map::tile_data_size(input.head));
  return read_data(file, formats::map::kTileDataOffset, data.tiles);
}

// Works as read_tile_input does, with a MAP head; x, y and cells keep their old values if the head
// is refused.
bool read_map_input(const RecordFile &file, long long &x, long long &y,
                    std::vector<std::uint8_t> &cells) {
  std::uint8_t buf[formats::map::kMapHeadSize] = {};
  formats::map::MapInput input =
      formats::map::check_map_input(head_of(file, buf, sizeof buf), file.source.size);
  if (!input.broken.ok())
    return fail(file.path, "%s", fault_text(input.broken, kMapInputKind).c_str()), false;
  x = input.head.x;
  y = input.head.y;
  cells.resize(formats::map::map_data_size(input.head));
  return read_data(file, formats::map::kMapDataOffset, cells);
}

bool write_tile_file(OutputFile &out, const TileData &data) {
  // Bytes that none of the three fields cover stay zero. A negative position is stored as its low
  // 16 bits: -1 becomes 0xFFFF.
  std::uint8_t head[formats::map::kTileHeadSize] = {};
  formats::put_u16(head + formats::map::kTileXOffset, static_cast<std::uint16_t>(data.x));
  formats::put_u16(head + formats::map::kTileYOffset, static_cast<std::uint16_t>(data.y));
  formats::put_u16(head + formats::map::kTileCountOffset, static_cast<std::uint16_t>(data.count()));
  return out.write(head, sizeof head) && out.write(data.tiles.data(), data.tiles.size());
}

bool write_map_file(OutputFile &out, long long x, long long y,
                    const std::vector<std::uint8_t> &cells) {
  std::uint8_t head[formats::map::kMapHeadSize] = {};
  // Only the low 16 bits of x and y are stored, with no range test here, so the caller must have
  // bounded them.
  formats::put_u16(head + formats::map::kMapXOffset, static_cast<std::uint16_t>(x));
  formats::put_u16(head + formats::map::kMapYOffset, static_cast<std::uint16_t>(y));
  return out.write(head, sizeof head) && out.write(cells.data(), cells.size());
}

bool write_png_file(OutputFile &out, IndexedImage image, const Palette &palette,
                    const PngTexts &texts) {
  std::string error;
  PngWritten written = write_png(
      image, 1, palette,
      [&](const std::uint8_t *bytes, std::size_t n) { return out.write(bytes, n); }, error, -1,
      texts);
  // An empty error adds no note, but the caller still gets false.
  if (written != PngWritten::whole && !error.empty())
    report_note(out.target(), "cannot be written (" + error + ")");
  return written == PngWritten::whole;
}

} // namespace rectool::tiled
