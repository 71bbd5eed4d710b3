// rectool png: a picture, a contact sheet or the font of an image record, a loose picture
// file, or a map (or its tile set) of a map record, as an indexed PNG.
#include "commands.hpp"
#include "failure.hpp"
#include "file_kind.hpp"
#include "formats/han8x10.hpp"
#include "picture_source.hpp"
#include "png_output.hpp"
#include "record_access.hpp"
#include "tiled/tile_sheet.hpp"

#include "host/le.hpp"
#include "host/status.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace rectool {

namespace {

// The flag marks the options that take a value. --tiles takes none, so the TILE file typed after
// it arrives as the second file argument and ends up in PngRequest::entry.
constexpr OptionRule kOptions[] = {
    {"-o", true},      {"--scale", true},  {"--palette", true},
    {"--kind", true},  {"--width", true},  {"--sheet", false},
    {"--font", false}, {"--tiles", false}, {"--transparent", true},
};

// What one run was asked for, filled by run_png and handed to whichever png_of_ function draws.
// args is borrowed and must outlive the request.
struct PngRequest {
  RecordFile file;
  RecordFile palette_record;
  const Args *args = nullptr;
  int scale = 1;
  // 0 leaves the width to the picture's head; above 0 it replaces it.
  int forced_width = 0;
  int transparent = -1; // the index that --transparent makes transparent
  // An entry number or code name for image records, a number for map records, and the path of the
  // TILE file for a loose MAP file.
  std::string entry;    // as typed, empty when none
};

long long file_size(const RecordFile &file) {
  return static_cast<long long>(file.source.size);
}

std::string output_name(const PngRequest &request, const std::string &fallback) {
  const std::string *out = request.args->value("-o");
  return out ? *out : fallback;
}

// The palette record's descriptor joins the list only when such a record was opened, so no unset
// descriptor is passed on.
std::vector<int> input_fds(const PngRequest &request) {
  std::vector<int> fds{request.file.fd.get()};
  if (request.palette_record.fd)
    fds.push_back(request.palette_record.fd.get());
  return fds;
}

// ---- pictures ---------------------------------------------------------------------------

// A stored picture, measured and ready to be drawn row by row.
struct Picture {
  std::string what; // "FILE" or "FILE: entry N", for messages
  PictureShape shape;
  // Reads move forward only, so a picture can be drawn once.
  std::unique_ptr<PictureBytes> pixels; // positioned at the first pixel
};

// Measures the picture, reads its 4 head bytes and settles its shape, leaving `pixels` just behind
// the head for picture_row. The caller sets picture.what first, since every failure line here
// begins with it.
bool open_picture(int fd, long long offset, long long size, bool zero_run, int forced_width,
                  std::size_t buffer, Picture &picture) {
  bool cut = false;
  // The size is that of the unpacked picture, head included, because a zero-run stream's stored
  // size says nothing direct about its pixel count. A cut stream is reported ahead of the negative
  // size, so it gets its own wording instead of an errno text.
  long long total = picture_size(fd, offset, size, zero_run, cut);
  if (cut)
    return fail(picture.what, "the zero-run stream ends between a 0x00 and its count"), false;
  if (total < 0)
    return fail(picture.what, "cannot be read (%s)", reason()), false;
  picture.pixels = std::make_unique<PictureBytes>(fd, offset, size, zero_run, buffer);
  std::uint8_t head[4] = {};
  std::size_t got = picture.pixels->read(head, sizeof head);
  // A failed read is told apart from a short one here; a file that is merely too short goes on to
  // the no_head case below.
  if (picture.pixels->read_failed())
    return fail(picture.what, "cannot be read (%s)", reason()), false;
  int x = host::get_i16(head), y = host::get_i16(head + 2);
  // A head of fewer than 4 bytes is passed on as -1 pixel bytes. Otherwise the head's 4 bytes are
  // taken off: a total of 644 leaves 640, which is what a head of 32 x 20 calls for.
  switch (picture_shape(x, y, got < 4 ? -1 : total - 4, forced_width, picture.shape)) {
  case ShapeFault::none:
    return true;
  case ShapeFault::no_head:
    return fail(picture.what, "holds %lld bytes, too few for the picture head", total), false;
  case ShapeFault::head_mismatch:
    return fail(picture.what,
                "the picture head says %d x %d, but %lld bytes of pixels follow "
                "(--width N draws them N to a row)",
                x, y, total - 4),
           false;
  case ShapeFault::empty:
    return fail(picture.what, "the picture is empty (%d x %d)", x, y), false;
  }
  return false;
}

// One row of a picture into out; a short last row is padded with colour 0.
bool picture_row(Picture &picture, std::uint8_t *out) {
  auto width = static_cast<std::size_t>(picture.shape.width);
  std::size_t got = picture.pixels->read(out, width);
  // Checked before the padding, so that a read error is not drawn as a short last row.
  if (picture.pixels->read_failed())
    return fail(picture.what, "cannot be read (%s)", reason()), false;
  // With a forced width of 100 and 250 pixels, the third row reads 50 bytes and clears the other
  // 50. A full row clears nothing.
  std::memset(out + got, 0, width - got);
  return true;
}

// The row callback holds the picture by reference and runs while write_indexed_png is at work;
// each call takes the next row from the picture's stream.
bool draw_picture(PngRequest &request, Picture &picture, const Palette &palette,
                  const std::string &target) {
  return write_indexed_png(
      target, input_fds(request), picture.shape.width, picture.shape.height, request.scale, palette,
      [&](std::uint8_t *row) { return picture_row(picture, row); }, request.transparent);
}

// The record's own palette is read only when --palette is absent, so a failure to read it cannot
// stop a run that names another.
bool own_palette(PngRequest &request, Palette &palette) {
  Palette own{};
  if (!request.args->has("--palette") && !record_palette(request.file, own))
    return false;
  return chosen_palette(*request.args, own, request.palette_record, palette);
}

// Fills the walk even when the record breaks partway: true means only that the head was long
// enough. Callers look at walk.whole to learn whether the entries listed are all of them.
bool walk_image(PngRequest &request, EntryWalk &walk) {
  ImageHead head;
  if (read_image_head(request.file, head) == HeadRead::too_short)
    return fail(request.file.path, "is shorter than the 4380-byte head of an image record"), false;
  walk = image_entries(request.file);
  return true;
}

// An entry ahead of a break can still be drawn; walk.whole matters only once the search has
// failed.
int png_of_entry(PngRequest &request) {
  EntryWalk walk;
  if (!walk_image(request, walk))
    return host::kExitFailed;
  const PictureEntry *entry = find_entry(walk, request.entry);
  if (!entry) {
    // In a broken record the entry may lie past the break, so the line says how far the search got
    // instead of denying that the entry exists.
    if (!walk.whole)
      return fail(request.file.path,
                  "no entry %s among the %zu whole entries before offset %lld, where the file "
                  "breaks",
                  request.entry.c_str(), walk.entries.size(), walk.broken_at);
    return fail(request.file.path, "holds no entry %s (%zu entries)", request.entry.c_str(),
                walk.entries.size());
  }
  Palette palette{};
  if (!own_palette(request, palette))
    return host::kExitFailed;
  Picture picture;
  picture.what = request.file.path + ": entry " + std::to_string(entry->number);
  if (!open_picture(request.file.fd.get(), entry->data_offset, entry->data_size, entry->zero_run,
                    request.forced_width, 64 * 1024, picture))
    return host::kExitFailed;
  // Base name REC and entry 3 give REC.3.png. The number is used even when the entry was picked by
  // code name.
  std::string target = output_name(request, base_name(request.file.path) + "." +
                                                std::to_string(entry->number) + ".png");
  return draw_picture(request, picture, palette, target) ? host::kExitOk : host::kExitFailed;
}

// The whole file is one plain picture, head first, so it is opened from offset 0 with zero_run
// off. It has no palette of its own, and the built-in one stands in that place.
int png_of_loose_picture(PngRequest &request) {
  if (!request.entry.empty())
    return fail(request.file.path, "a loose picture file has no entries to pick from");
  Palette palette{};
  if (!chosen_palette(*request.args, built_in_palette(), request.palette_record, palette))
    return host::kExitFailed;
  Picture picture;
  picture.what = request.file.path;
  if (!open_picture(request.file.fd.get(), 0, file_size(request.file), false, request.forced_width,
                    64 * 1024, picture))
    return host::kExitFailed;
  std::string target = output_name(request, base_name(request.file.path) + ".png");
  return draw_picture(request, picture, palette, target) ? host::kExitOk : host::kExitFailed;
}

// ---- contact sheet ----------------------------------------------------------------------

constexpr int kSheetGap = 2;
// The least width at which a band may break; lay_out raises it to the widest picture, so each
// picture fits on a band of its own.
constexpr long long kSheetRowWidth = 1024;
// All pictures of a sheet are open together, their heads already read, so each gets a far smaller
// buffer than the 64 KiB of a picture drawn alone.
constexpr std::size_t kSheetBuffer = 4096;

// The left edge of a picture in sheet pixels, and its index in the vector given to lay_out.
struct SheetPlace {
  long long x = 0;
  std::size_t picture = 0;
};
// A strip of the sheet: y is its top row and height that of its tallest picture. The gap below
// belongs to no band.
struct SheetBand {
  long long y = 0, height = 0;
  std::vector<SheetPlace> places;
};

// Pictures left to right in entry order, a new band when the next would pass the row width.
std::vector<SheetBand> lay_out(const std::vector<Picture> &pictures, long long &width,
                               long long &height) {
  long long row_width = kSheetRowWidth;
  for (const Picture &p : pictures)
    row_width = std::max<long long>(row_width, p.shape.width);
  // Widths 600, 400 and 300 are placed at 0 and 602, which ends at 1002; the third would end at
  // 1304, past 1024, and opens a second band at x 0. The sheet is then 1002 wide.
  std::vector<SheetBand> bands;
  long long x = 0;
  width = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    long long w = pictures[i].shape.width;
    if (bands.empty() || (x > 0 && x + w > row_width)) {
      // A first band 80 rows high puts the second at y 82, leaving rows 80 and 81 as the gap.
      long long y = bands.empty() ? 0 : bands.back().y + bands.back().height + kSheetGap;
      bands.push_back({y, 0, {}});
      x = 0;
    }
    bands.back().places.push_back({x, i});
    bands.back().height = std::max(bands.back().height, pictures[i].shape.height);
    // Taken before x moves over the gap, so the sheet does not end in a blank strip.
    width = std::max(width, x + w);
    x += w + kSheetGap;
  }
  height = bands.empty() ? 0 : bands.back().y + bands.back().height;
  return bands;
}

// Composes the sheet one row per call, drawing from each picture that crosses the row. The
// pictures are streams, so fill must be called once for each row, from the top, and the vector
// must stay in place while this object is used.
class SheetRows {
public:
  SheetRows(std::vector<Picture> &pictures, std::vector<SheetBand> bands)
      : pictures_(pictures), bands_(std::move(bands)) {}

  bool fill(std::uint8_t *row, std::size_t width) {
    // What no picture covers stays colour 0: the gaps, the space right of a band and the space
    // under its shorter pictures.
    std::memset(row, 0, width);
    // Moves on once y_ has passed the current band's last row. No call follows the sheet's last
    // row, so the last band's pictures are not released here but go with the vector.
    while (band_ < bands_.size() && y_ >= bands_[band_].y + bands_[band_].height) {
      // A band's pictures are done: only the band being drawn holds read buffers.
      for (const SheetPlace &place : bands_[band_].places)
        pictures_[place.picture].pixels->release();
      ++band_;
    }
    bool ok = true;
    // False on the gap rows, where band_ already names the next band but y_ has not reached its
    // top.
    if (band_ < bands_.size() && y_ >= bands_[band_].y) {
      long long in_band = y_ - bands_[band_].y;
      // A picture shorter than its band is read for its own height only. After one failed row the
      // others are left unread, so a single line is printed.
      for (const SheetPlace &place : bands_[band_].places) {
        Picture &picture = pictures_[place.picture];
        if (in_band < picture.shape.height)
          ok = ok && picture_row(picture, row + place.x);
      }
    }
    ++y_;
    return ok;
  }

private:
  std::vector<Picture> &pictures_;
  std::vector<SheetBand> bands_;
  std::size_t band_ = 0;
  long long y_ = 0;
};

// Opens all the pictures before laying them out, because the layout needs their shapes. A picture
// that cannot be opened therefore ends the run before any output is started.
int png_of_sheet(PngRequest &request) {
  EntryWalk walk;
  if (!walk_image(request, walk))
    return host::kExitFailed;
  // An empty list has two meanings: a sound record without pictures, or one that breaks before its
  // first entry.
  if (walk.entries.empty())
    return walk.whole ? fail(request.file.path, "holds no pictures to put on a sheet")
                      : fail(request.file.path, "breaks at offset %lld before its first entry",
                             walk.broken_at);
  Palette palette{};
  if (!own_palette(request, palette))
    return host::kExitFailed;
  // Sized once and not grown afterwards: SheetRows refers to this vector, and the layout names
  // pictures by index.
  std::vector<Picture> pictures(walk.entries.size());
  for (std::size_t i = 0; i < walk.entries.size(); ++i) {
    const PictureEntry &entry = walk.entries[i];
    pictures[i].what = request.file.path + ": entry " + std::to_string(entry.number);
    if (!open_picture(request.file.fd.get(), entry.data_offset, entry.data_size, entry.zero_run,
                      request.forced_width, kSheetBuffer, pictures[i]))
      return host::kExitFailed;
  }
  long long width = 0, height = 0;
  // lay_out sets width and height while this argument is evaluated; the write below depends on
  // both.
  SheetRows rows(pictures, lay_out(pictures, width, height));
  std::string target = output_name(request, base_name(request.file.path) + ".sheet.png");
  if (!write_indexed_png(
          target, input_fds(request), width, height, request.scale, palette,
          [&](std::uint8_t *row) { return rows.fill(row, static_cast<std::size_t>(width)); },
          request.transparent))
    return host::kExitFailed;
  // The sheet of the readable entries has been written by now, but the run still ends as a
  // failure, so a caller can tell that it is not complete.
  if (!walk.whole)
    return fail(request.file.path,
                "breaks at offset %lld after entry %zu; the sheet shows the "
                "entries before it",
                walk.broken_at, walk.entries.size());
  return host::kExitOk;
}

// ---- font sheet -------------------------------------------------------------------------

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 10;
constexpr std::uint8_t kInk = 255;
constexpr std::uint8_t kPaper = 0;
constexpr std::uint8_t kGridColour = 4;
// Each glyph brings one grid line with it, giving steps of 9 across and 11 down.
constexpr int kCellPitchX = kGlyphWidth + 1;
constexpr int kCellPitchY = kGlyphHeight + 1;

// first_glyph counts from the start of the whole font, not within a set.
struct FontSet {
  std::size_t first_glyph, glyphs;
};

// Eight initial sets, four vowel sets, four final sets, one set to a row.
std::vector<FontSet> font_sets() {
  std::vector<FontSet> sets;
  // Sets are numbered from 1 and their glyphs from 0, so glyph 0 gives the place where a set
  // begins. The order of these loops is the order of the rows on the sheet.
  for (std::size_t s = 1; s <= formats::kInitialSetCount; ++s)
    sets.push_back({formats::initial_glyph(s, 0), formats::kInitialSetSize});
  for (std::size_t s = 1; s <= formats::kVowelSetCount; ++s)
    sets.push_back({formats::vowel_glyph(s, 0), formats::kVowelSetSize});
  for (std::size_t s = 1; s <= formats::kFinalSetCount; ++s)
    sets.push_back({formats::final_glyph(s, 0), formats::kFinalSetSize});
  return sets;
}

// x0 and y0 are the glyph's top left pixel. Each glyph row is one byte with its leftmost pixel in
// the highest bit: 0xC0 inks the first two columns and leaves six as paper. Nothing is clipped, so
// the caller must leave room for the full cell.
void draw_glyph(std::vector<std::uint8_t> &sheet, std::size_t sheet_width, std::size_t x0,
                std::size_t y0, const std::uint8_t *rows) {
  for (std::size_t r = 0; r < kGlyphHeight; ++r)
    for (std::size_t c = 0; c < kGlyphWidth; ++c)
      sheet[(y0 + r) * sheet_width + x0 + c] = (rows[r] & (0x80u >> c)) ? kInk : kPaper;
}

// Builds the whole sheet in memory and then hands it out row by row. Here the head has to read as
// ok, since the font is taken from it.
int png_of_font(PngRequest &request) {
  ImageHead head;
  if (read_image_head(request.file, head) != HeadRead::ok)
    return fail(request.file.path, "is shorter than the 4380-byte head of an image record");
  Palette palette{};
  if (!own_palette(request, palette))
    return host::kExitFailed;
  std::vector<FontSet> sets = font_sets();
  // The final sets must stay the longest: a set with more glyphs would run over the right edge of
  // its row.
  std::size_t widest = formats::kFinalSetSize;
  // The extra 1 is the grid line at the left and top. Sixteen sets make the sheet 1 + 16 * 11 =
  // 177 rows high.
  std::size_t width = 1 + widest * kCellPitchX, height = 1 + sets.size() * kCellPitchY;
  // Starting from the grid colour draws the lines at no further cost; it also fills the places
  // that shorter sets leave empty.
  std::vector<std::uint8_t> sheet(width * height, kGridColour);
  for (std::size_t s = 0; s < sets.size(); ++s)
    for (std::size_t g = 0; g < sets[s].glyphs; ++g)
      draw_glyph(sheet, width, 1 + g * kCellPitchX, 1 + s * kCellPitchY,
                 &head.font[(sets[s].first_glyph + g) * kGlyphHeight]);
  // The next row to hand out; the callback advances it, so each call gives the row below the last.
  std::size_t y = 0;
  std::string target = output_name(request, base_name(request.file.path) + ".font.png");
  return write_indexed_png(
             target, input_fds(request), static_cast<long long>(width),
             static_cast<long long>(height), request.scale, palette,
             [&](std::uint8_t *row) {
               std::memcpy(row, &sheet[y++ * width], width);
               return true;
             },
             request.transparent)
             ? host::kExitOk
             : host::kExitFailed;
}

// An option that only the other kind of record takes is refused rather than passed over.
int misplaced(const PngRequest &request, const char *option, const char *kind) {
  return fail(request.file.path, "%s is for %s, and this is not one", option, kind);
}

// ---- maps -------------------------------------------------------------------------------

constexpr std::uint8_t kMarkInk = 255;
constexpr std::uint8_t kMarkPaper = 0;

// A map byte that names no tile of the set: a box with a cross in it.
std::uint8_t marked_pixel(int tx, int ty) {
  bool edge = tx == 0 || ty == 0 || tx == kTileSide - 1 || ty == kTileSide - 1;
  // The two diagonals make the cross: in a tile of side 16, (3, 3) and (12, 3) are ink, while (4,
  // 3) is paper.
  return edge || tx == ty || tx + ty == kTileSide - 1 ? kMarkInk : kMarkPaper;
}

// The map's sizes and the bytes they measure: `cells` holds map_x * map_y tile numbers row by row,
// `tiles` holds kTileBytes for each tile. The drawing functions index both by the sizes in
// `entry`, so the three must agree.
struct MapData {
  MapEntry entry;
  std::vector<std::uint8_t> cells;
  std::vector<std::uint8_t> tiles;
};

// Reads as many bytes as `out` already has, so the caller sizes it first. An empty block succeeds
// without touching the file, which lets an entry with no cells or no tiles load.
bool read_block(const RecordFile &file, long long offset, std::vector<std::uint8_t> &out) {
  if (out.empty() ||
      host::pread_exact(file.fd.get(), out.data(), out.size(), static_cast<off_t>(offset)))
    return true;
  return fail(file.path, "cannot be read (%s)", reason()), false;
}

bool load_map(PngRequest &request, MapData &map) {
  long long number = 0;
  if (request.entry.empty())
    return fail(request.file.path, "give the number of the map entry to draw"), false;
  // The upper limit keeps the number within an int for the lookup below.
  if (!parse_decimal(request.entry, 1 << 30, number) || number < 1)
    return fail(request.file.path, "map entries are picked by number, not \"%s\"",
                request.entry.c_str()),
           false;
  MapLookup lookup = find_map_entry(request.file, int(number));
  switch (lookup.result) {
  case MapFind::found:
    break;
  case MapFind::no_such_entry:
    return fail(request.file.path, "holds no entry %lld (%d entries)", number,
                lookup.entries_passed),
           false;
  // The entries passed were whole, so the broken one is next: after 4 of them the line names entry
  // 5.
  case MapFind::broken:
    return fail(request.file.path, "entry %d at offset %lld is not whole",
                lookup.entries_passed + 1, lookup.broken_at),
           false;
  case MapFind::read_failed:
    return fail(request.file.path, "cannot be read (%s)", reason()), false;
  }
  map.entry = lookup.entry;
  // The cast comes first so that the product is worked out in size_t, not in int.
  map.cells.resize(static_cast<std::size_t>(map.entry.map_x) * map.entry.map_y);
  map.tiles.resize(static_cast<std::size_t>(map.entry.tile_count) * kTileBytes);
  // The tiles are not read once the cells have failed, so only one line is printed.
  return read_block(request.file, map.entry.map_data, map.cells) &&
         read_block(request.file, map.entry.tile_data, map.tiles);
}

// Base name REC, entry 3 and the suffix .tiles.png give REC.3.tiles.png; entry number 0 gives
// REC.tiles.png. An -o name replaces either.
std::string map_target(const PngRequest &request, const MapData &map, const char *suffix) {
  if (map.entry.number == 0) // a loose MAP file
    return output_name(request, base_name(request.file.path) + suffix);
  return output_name(request, base_name(request.file.path) + "." +
                                  std::to_string(map.entry.number) + suffix);
}

// Draws the map straight from its cells and tiles, composing each pixel row when the writer asks
// for it. Cells that name no tile are drawn as marks and do not make the run fail.
int png_of_map(PngRequest &request, const MapData &map, const Palette &palette) {
  const MapEntry &e = map.entry;
  if (e.map_x == 0 || e.map_y == 0)
    return fail(request.file.path, "entry %d: the map is %d x %d cells, nothing to draw", e.number,
                e.map_x, e.map_y);
  // Counted ahead of the drawing but told only after the PNG is written, so a failed write is not
  // followed by a remark about its contents.
  long long beyond = 0;
  for (std::uint8_t cell : map.cells)
    beyond += cell >= e.tile_count;
  long long y = 0;
  auto fill = [&](std::uint8_t *row) {
    // Pixel row 37 lies in cell row 2, at row 5 within the tiles, since 37 = 2 * 16 + 5.
    long long cell_row = y / kTileSide;
    int ty = static_cast<int>(y % kTileSide);
    for (int cx = 0; cx < e.map_x; ++cx) {
      std::uint8_t tile = map.cells[static_cast<std::size_t>(cell_row * e.map_x + cx)];
      std::uint8_t *out = row + cx * kTileSide;
      // This test guards the index into map.tiles, since a map byte may name a tile the set does
      // not have.
      if (tile < e.tile_count)
        std::memcpy(out, &map.tiles[tile * kTileBytes + ty * kTileSide], kTileSide);
      else
        for (int tx = 0; tx < kTileSide; ++tx)
          out[tx] = marked_pixel(tx, ty);
    }
    ++y;
    return true;
  };
  if (!write_indexed_png(map_target(request, map, ".png"), input_fds(request),
                         static_cast<long long>(e.map_x) * kTileSide,
                         static_cast<long long>(e.map_y) * kTileSide, request.scale, palette, fill,
                         request.transparent))
    return host::kExitFailed;
  if (beyond > 0)
    note(request.file.path,
         "entry %d: %lld map bytes name a tile beyond the %d of its set; drawn "
         "as marked cells",
         e.number, beyond, e.tile_count);
  return host::kExitOk;
}

constexpr int kTilesAcross = 16;

int png_of_tiles(PngRequest &request, const MapData &map, const Palette &palette) {
  const MapEntry &e = map.entry;
  if (e.tile_count == 0)
    return fail(request.file.path, "entry %d holds no tiles", e.number);
  // A set of fewer than 16 tiles gets a narrower sheet. With 20 tiles there are 16 across and 2
  // down, which makes 273 x 35 pixels with the grid lines.
  int across = std::min(kTilesAcross, e.tile_count);
  int down = (e.tile_count + across - 1) / across;
  constexpr int kPitch = kTileSide + 1;
  long long width = 1 + across * kPitch, height = 1 + down * kPitch;
  long long y = 0;
  auto fill = [&](std::uint8_t *row) {
    // The fill supplies the grid lines and the empty places after the last tile; the tiles are
    // copied over it.
    std::memset(row, kGridColour, static_cast<std::size_t>(width));
    // 0 is the grid line above a row of tiles, 1 to 16 are the tiles' own rows. Row 18 gives tile
    // row 1 and in_pitch 1, the top row of tiles 16 and up.
    long long in_pitch = y % kPitch;
    int tile_row = static_cast<int>(y / kPitch);
    ++y;
    if (in_pitch == 0)
      return true;
    for (int tx = 0; tx < across; ++tx) {
      int tile = tile_row * across + tx;
      // The last row of tiles may be short, and its remaining places hold no tile to copy.
      if (tile < e.tile_count)
        std::memcpy(row + 1 + tx * kPitch,
                    &map.tiles[static_cast<std::size_t>(tile) * kTileBytes +
                               static_cast<std::size_t>(in_pitch - 1) * kTileSide],
                    kTileSide);
    }
    return true;
  };
  return write_indexed_png(map_target(request, map, ".tiles.png"), input_fds(request), width,
                           height, request.scale, palette, fill, request.transparent)
             ? host::kExitOk
             : host::kExitFailed;
}

// Options for pictures are refused before the entry is looked up, so a misplaced one is reported
// whatever the entry. Both drawings start from the same loaded map, and --tiles chooses between
// them.
int png_of_map_record(PngRequest &request) {
  for (const char *option : {"--sheet", "--font", "--width"})
    if (request.args->has(option))
      return misplaced(request, option, "image records and pictures");
  MapData map;
  if (!load_map(request, map))
    return host::kExitFailed;
  Palette palette{};
  if (!chosen_palette(*request.args, built_in_palette(), request.palette_record, palette))
    return host::kExitFailed;
  return request.args->has("--tiles") ? png_of_tiles(request, map, palette)
                                      : png_of_map(request, map, palette);
}

// A loose MAP file drawn with the tiles of a loose TILE file: png FILE.map --kind map-input
// --tiles FILE.til.
int png_of_map_input(PngRequest &request) {
  if (!request.args->has("--tiles"))
    return fail(request.file.path, "a MAP file is drawn with its tiles: --tiles FILE.til");
  if (request.entry.empty())
    return fail(request.file.path, "--tiles names the TILE file to draw the map with");
  RecordFile tiles;
  long long x = 0, y = 0;
  tiled::TileData data;
  MapData map;
  if (!tiled::read_map_input(request.file, x, y, map.cells) ||
      !open_for_reading(request.entry, tiles) || !tiled::read_tile_input(tiles, data))
    return host::kExitFailed;
  map.entry.map_x = static_cast<int>(x);
  map.entry.map_y = static_cast<int>(y);
  // Taken before the tiles are moved out of `data` on the next line.
  map.entry.tile_count = static_cast<int>(data.count());
  map.tiles = std::move(data.tiles);
  Palette palette{};
  if (!chosen_palette(*request.args, built_in_palette(), request.palette_record, palette))
    return host::kExitFailed;
  return png_of_map(request, map, palette);
}

// ---- the command ------------------------------------------------------------------------

constexpr FileKind kPngKinds[] = {FileKind::image, FileKind::map, FileKind::picture,
                                  FileKind::map_input, FileKind::tile_input};

// --font is looked at before --sheet, so giving both draws the font. An entry is required only
// when neither is given.
int png_of_image_record(PngRequest &request) {
  if (request.args->has("--tiles"))
    return misplaced(request, "--tiles", "map records");
  if (request.args->has("--font"))
    return png_of_font(request);
  if (request.args->has("--sheet"))
    return png_of_sheet(request);
  if (request.entry.empty())
    return fail(request.file.path, "give an entry (number or code name), --sheet or --font");
  return png_of_entry(request);
}

} // namespace

// The rules have static storage, so the span stays valid for the whole run.
std::span<const OptionRule> png_options() {
  return kOptions;
}

// Checks the options, opens the input and hands the request to the function for its kind. Option
// values are settled before any file is opened, so a bad number is reported first.
int run_png(const Args &args) {
  if (args.files.empty() || args.files.size() > 2)
    return fail("png", "usage: rectool png FILE [ENTRY] [-o OUT.png] [--scale N] "
                       "[--palette RECORD]");
  PngRequest request;
  request.args = &args;
  // The width limit is divided by the largest scale so that a forced width still fits a PNG side
  // when enlarged: 134217727 * 16 is just under 2^31.
  if (!int_option(args, "--transparent", 0, 255, request.transparent) ||
      !int_option(args, "--scale", 1, kMaxScale, request.scale) ||
      !int_option(args, "--width", 1, 0x7FFFFFFF / kMaxScale, request.forced_width))
    return host::kExitFailed;
  if (args.files.size() == 2)
    request.entry = args.files[1];
  // `forced` is what --kind named, if anything; `kind` is what open_input settled on, and stays
  // empty when the file was not recognised.
  std::optional<FileKind> forced, kind;
  if (!kind_option(args, "png", kPngKinds, forced) ||
      !open_input(args.files[0], forced, request.file, kind))
    return host::kExitFailed;
  if (!kind)
    return fail(request.file.path, "is neither an image nor a map record (a loose picture file "
                                   "needs --kind picture)");
  switch (*kind) {
  case FileKind::picture:
    return png_of_loose_picture(request);
  case FileKind::image:
    return png_of_image_record(request);
  case FileKind::map:
    return png_of_map_record(request);
  case FileKind::map_input:
    return png_of_map_input(request);
  case FileKind::tile_input:
    return tiled::png_of_tile_input(args, request.file, request.entry);
  case FileKind::sound:
    return fail(request.file.path, "is a sound record, which holds no pictures");
  default:
    break;
  }
  return fail(request.file.path, "is neither an image nor a map record (a loose picture file "
                                 "needs --kind picture)");
}

} // namespace rectool
