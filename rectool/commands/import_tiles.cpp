// rectool import-tiles SHEET.png OUT.til: a PNG of 16 x 16 cells, row by row, into a TILE file
// through the palette, as import takes a picture. A tile is 16 x 16 palette indexes, row by
// row; the TILE file holds x, y, the count, the byte the record drops, then 256 bytes a tile.
#include "tiled/tile_sheet.hpp"

#include "commands/commands.hpp"
#include "failure.hpp"
#include "png_output.hpp"

#include "host/console.hpp"
#include "host/status.hpp"

#include <cstdio>

namespace rectool {

namespace {

constexpr OptionRule kOptions[] = {
    {"--palette", true},
    {"--dither", true},
    {"--columns", true},
};

constexpr const char *kUsage =
    "usage: rectool import-tiles SHEET.png OUT.til [--palette RECORD] [--dither none|fs] "
    "[--columns N]";

// The TILE file's x and y as the sheet's text chunks give them, within 16 bits.
int head_field(const tiled::SheetImport &sheet, const char *keyword) {
  std::optional<long long> value = sheet.text_number(keyword);
  return value && *value >= -32768 && *value <= 32767 ? static_cast<int>(*value) : tiled::kTileSide;
}

bool sheet_grid(const Args &args, const RecordFile &png, const tiled::SheetImport &sheet,
                tiled::SheetGrid &grid) {
  std::uint32_t width = sheet.width(), height = sheet.height();
  if (width % tiled::kTileSide != 0 || height % tiled::kTileSide != 0)
    return fail(png.path, "is %u x %u pixels, not a whole number of 16 x 16 cells", width, height),
           false;
  int columns = static_cast<int>(width / tiled::kTileSide);
  if (!int_option(args, "--columns", 1, columns, columns))
    return false;
  grid.columns = columns;
  long long cells = columns * static_cast<long long>(height / tiled::kTileSide);
  std::optional<long long> told = sheet.text_number("tile-count");
  grid.count = told && *told >= 0 && *told <= cells ? *told : cells;
  if (grid.count > tiled::kLargestTileCount)
    return fail(png.path,
                "holds %lld cells of 16 x 16, more than the 255 tiles a TILE file holds "
                "(--columns N takes the first N of each row)",
                grid.count),
           false;
  return true;
}

} // namespace

std::span<const OptionRule> import_tiles_options() {
  return kOptions;
}

int run_import_tiles(const Args &args) {
  if (args.files.size() != 2)
    return fail("import-tiles", "%s", kUsage);
  ImportSettings settings;
  if (!dither_option(args, settings.dither))
    return host::kExitFailed;
  RecordFile png, palette_record;
  const Kind *no_kind = nullptr;
  if (!open_input(args.files[0], nullptr, png, no_kind) ||
      !chosen_palette(args, built_in_palette(), palette_record, settings.palette))
    return host::kExitFailed;
  tiled::SheetImport sheet;
  tiled::SheetGrid grid;
  tiled::TileData data;
  if (!sheet.open(png, png.path, settings) || !sheet_grid(args, png, sheet, grid) ||
      !sheet.read(grid, data.tiles))
    return host::kExitFailed;
  data.x = head_field(sheet, "tile-x");
  data.y = head_field(sheet, "tile-y");
  const std::string &target = args.files[1];
  OutputFile out;
  if (!out.open(target, file_ids({png.fd.get(), palette_record.fd.get()})) ||
      !tiled::write_tile_file(out, data) || !out.commit())
    return host::kExitFailed;
  host::print_text(stdout, "%s: %lld tiles, %s\n", target.c_str(), data.count(),
                   sheet.keeps_indexes()             ? "indexes kept"
                   : settings.dither == Dither::none ? "nearest colours"
                                                     : "nearest colours, dithered");
  return host::kExitOk;
}

} // namespace rectool
