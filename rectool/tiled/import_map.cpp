// One tile layer of a Tiled map as MAP bytes, and the tiles of its tilesets, taken from their
// images through the palette, as TILE data: what import-map writes and what a tiled row of a
// manifest builds. Global tile id b + 1 becomes map byte b, the tilesets numbered in the order
// of their first ids; an empty cell becomes the empty tile. Everything is read and judged
// before anything is written.
#include "import_map.hpp"
#include "tile_sheet.hpp"
#include "tiled_map.hpp"

#include "failure.hpp"

#include "host/path.hpp"

#include <algorithm>
#include <memory>

namespace rectool {

namespace {

using Job = tiled::MapImport;

} // namespace

namespace tiled {

std::string path_beside(const std::string &file, const std::string &relative) {
  bool absolute = !relative.empty() && host::is_path_separator(relative[0]);
  if (host::kNativePathRules == host::PathRules::windows)
    absolute = absolute || (relative.size() > 1 && relative[1] == ':');
  if (absolute)
    return relative;
  std::string dir = host::folder_of(file);
  return dir == "." ? relative : host::join_path(dir, relative);
}

} // namespace tiled

namespace {

// Opens a document that the map needs and reads it whole; false after one line.
RecordFile *open_document(Job &job, const std::string &path, std::string &bytes) {
  auto file = std::make_unique<RecordFile>();
  if (!open_for_reading(path, *file))
    return nullptr;
  if (file->source.size > tiled::kLargestDocument) {
    fail(path, "is %llu bytes, larger than the %llu that any map of 65535 cells needs",
         static_cast<unsigned long long>(file->source.size),
         static_cast<unsigned long long>(tiled::kLargestDocument));
    return nullptr;
  }
  bytes.resize(static_cast<std::size_t>(file->source.size));
  if (!bytes.empty() &&
      !file->source.read(0, reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size())) {
    fail(path, "cannot be read (%s)", reason());
    return nullptr;
  }
  job.inputs.push_back(std::move(file));
  return job.inputs.back().get();
}

RecordFile *open_image(Job &job, const std::string &path) {
  auto file = std::make_unique<RecordFile>();
  if (!open_for_reading(path, *file))
    return nullptr;
  job.inputs.push_back(std::move(file));
  return job.inputs.back().get();
}

// A tileset as the numbering sees it: where its image lies and how many tiles it holds.
struct Sheet {
  tiled::Tileset tileset;
  std::string where; // the file that names it, for messages
  std::string image; // its image's path as rectool opens it
  long long count = 0;
  long long offset = 0; // its first tile's map byte
};

bool judge_tileset(const Sheet &sheet) {
  const tiled::Tileset &t = sheet.tileset;
  std::string what = sheet.where + ": tileset \"" + t.name + "\"";
  if (t.tile_width != tiled::kTileSide || t.tile_height != tiled::kTileSide)
    return fail(what, "has tiles of %lld x %lld pixels, not 16 x 16", t.tile_width, t.tile_height),
           false;
  if (t.tile_images)
    return fail(what, "is a collection of single-tile images; rectool takes one sheet"), false;
  if (t.image.empty())
    return fail(what, "names no image"), false;
  if (t.margin < 0 || t.spacing < 0 || t.margin > 32767 || t.spacing > 32767)
    return fail(what, "has a margin of %lld and a spacing of %lld pixels", t.margin, t.spacing),
           false;
  return true;
}

bool load_tileset(Job &job, const std::string &map_path, tiled::Tileset &tileset, Sheet &sheet) {
  sheet.where = map_path;
  if (!tileset.source.empty()) {
    std::string path = tiled::path_beside(map_path, tileset.source);
    std::string bytes, error;
    if (!open_document(job, path, bytes))
      return false;
    if (!tiled::read_tileset(bytes, tileset, error))
      return fail(path, "%s", error.c_str()), false;
    sheet.where = path;
  }
  sheet.tileset = tileset;
  if (!judge_tileset(sheet))
    return false;
  sheet.image = tiled::path_beside(sheet.where, tileset.image);
  return true;
}

// The tilesets in order of their first ids; their counts and first map bytes come once their
// images are open.
bool load_tilesets(Job &job, const std::string &path, tiled::Map &map, std::vector<Sheet> &sheets) {
  if (map.tilesets.size() > static_cast<std::size_t>(tiled::kLargestTileCount))
    return fail(path, "has %zu tilesets, more than the 255 tiles of a TILE file can come from",
                map.tilesets.size()),
           false;
  std::stable_sort(
      map.tilesets.begin(), map.tilesets.end(),
      [](const tiled::Tileset &a, const tiled::Tileset &b) { return a.first_gid < b.first_gid; });
  for (tiled::Tileset &tileset : map.tilesets) {
    Sheet sheet;
    if (!load_tileset(job, path, tileset, sheet))
      return false;
    sheets.push_back(std::move(sheet));
  }
  return true;
}

// Opens each image that the tiles come from and counts the tiles its grid holds.
struct OpenSheet {
  tiled::SheetImport import;
  tiled::SheetGrid grid;
};

bool open_sheet(Job &job, Sheet &sheet, OpenSheet &open) {
  RecordFile *png = open_image(job, sheet.image);
  if (!png || !open.import.open(*png, png->path, job.settings))
    return false;
  const tiled::Tileset &t = sheet.tileset;
  long long pitch = tiled::kTileSide + t.spacing;
  long long across =
      (static_cast<long long>(open.import.width()) - 2 * t.margin + t.spacing) / pitch;
  open.grid.margin = t.margin;
  open.grid.spacing = t.spacing;
  open.grid.columns = t.columns > 0 ? std::min(t.columns, across) : across;
  if (open.grid.columns < 1)
    return fail(png->path, "is %u pixels wide, too narrow for one 16-pixel tile",
                open.import.width()),
           false;
  long long within = open.import.cells_within(open.grid);
  sheet.count = t.tile_count >= 0 ? t.tile_count : within;
  return true;
}

struct Cells {
  std::vector<std::uint8_t> bytes;
  long long empty = 0;
  long long highest = -1; // the highest map byte that a cell names
};

std::string place_of(const tiled::Layer &layer, std::size_t i) {
  return "column " + std::to_string(i % static_cast<std::size_t>(layer.width)) + ", row " +
         std::to_string(i / static_cast<std::size_t>(layer.width));
}

const Sheet *sheet_of(const std::vector<Sheet> &sheets, std::uint32_t gid) {
  const Sheet *found = nullptr;
  for (const Sheet &sheet : sheets)
    if (sheet.tileset.first_gid <= gid)
      found = &sheet;
  return found;
}

bool map_bytes(const Job &job, const std::string &path, const tiled::Layer &layer,
               const std::vector<std::uint32_t> &gids, const std::vector<Sheet> &sheets,
               Cells &cells) {
  cells.bytes.resize(gids.size());
  for (std::size_t i = 0; i < gids.size(); ++i) {
    std::uint32_t gid = gids[i];
    if (gid == 0) {
      ++cells.empty;
      cells.bytes[i] = static_cast<std::uint8_t>(job.empty_tile);
      continue;
    }
    if (gid & tiled::kGidFlagBits)
      return fail(path,
                  "the cell at %s is flipped or rotated (tile id %u); a MAP file holds "
                  "tiles as they are",
                  place_of(layer, i).c_str(), gid),
             false;
    const Sheet *sheet = sheet_of(sheets, gid);
    long long local = sheet ? gid - sheet->tileset.first_gid : 0;
    if (!sheet || local >= sheet->count)
      return fail(path, "the cell at %s names tile id %u, which no tileset holds",
                  place_of(layer, i).c_str(), gid),
             false;
    long long byte = sheet->offset + local;
    if (byte > 255)
      return fail(path,
                  "the cell at %s names tile %lld of the tilesets, past the 255 a TILE "
                  "file holds",
                  place_of(layer, i).c_str(), byte + 1),
             false;
    cells.bytes[i] = static_cast<std::uint8_t>(byte);
    cells.highest = std::max(cells.highest, byte);
  }
  return true;
}

// The TILE file's count: every tile of the tilesets, unless the last one says in its property
// how many of its cells are tiles (a sheet that rectool drew holds more cells than tiles).
long long tile_total(const std::vector<Sheet> &sheets) {
  if (sheets.empty())
    return 0;
  const Sheet &last = sheets.back();
  long long total = last.offset + last.count;
  const std::optional<long long> &real = last.tileset.real_count;
  if (real && *real >= 0 && *real <= last.count)
    total = last.offset + *real;
  return total;
}

bool read_tiles(const std::string &path, std::vector<Sheet> &sheets, std::vector<OpenSheet> &open,
                long long total, tiled::TileData &data) {
  data.tiles.clear();
  for (std::size_t s = 0; s < sheets.size() && sheets[s].offset < total; ++s) {
    OpenSheet &sheet = open[s];
    sheet.grid.count = std::min(sheets[s].count, total - sheets[s].offset);
    if (sheet.import.cells_within(sheet.grid) < sheet.grid.count)
      return fail(sheets[s].image, "is %u x %u pixels, which hold %lld of the %lld tiles of %s",
                  sheet.import.width(), sheet.import.height(),
                  sheet.import.cells_within(sheet.grid), sheet.grid.count, path.c_str()),
             false;
    std::vector<std::uint8_t> tiles;
    if (!sheet.import.read(sheet.grid, tiles))
      return false;
    data.tiles.insert(data.tiles.end(), tiles.begin(), tiles.end());
  }
  return true;
}

} // namespace

namespace tiled {

bool import_map(const std::string &path, MapImport &job) {
  std::string bytes, error;
  if (!open_document(job, path, bytes))
    return false;
  tiled::Map map;
  if (!tiled::read_map(bytes, map, error))
    return fail(path, "%s", error.c_str()), false;
  const tiled::Layer *layer = tiled::chosen_layer(map, job.layer_name, error);
  std::vector<std::uint32_t> gids;
  if (!layer || !tiled::decode_layer(*layer, gids, error))
    return fail(path, "%s", error.c_str()), false;
  std::vector<Sheet> sheets;
  if (!load_tilesets(job, path, map, sheets))
    return false;
  std::vector<OpenSheet> open(sheets.size());
  long long offset = 0;
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    if (!open_sheet(job, sheets[s], open[s]))
      return false;
    sheets[s].offset = offset;
    offset += sheets[s].count;
  }
  Cells cells;
  if (!map_bytes(job, path, *layer, gids, sheets, cells))
    return false;
  long long total = tile_total(sheets);
  if (total > tiled::kLargestTileCount)
    return fail(path, "its tilesets hold %lld tiles, more than the 255 a TILE file holds", total),
           false;
  tiled::TileData &data = job.tiles;
  const Sheet *last = sheets.empty() ? nullptr : &sheets.back();
  if (last && last->tileset.tile_x && *last->tileset.tile_x >= -32768 &&
      *last->tileset.tile_x <= 32767)
    data.x = static_cast<int>(*last->tileset.tile_x);
  if (last && last->tileset.tile_y && *last->tileset.tile_y >= -32768 &&
      *last->tileset.tile_y <= 32767)
    data.y = static_cast<int>(*last->tileset.tile_y);
  if (!read_tiles(path, sheets, open, total, data))
    return false;
  job.layer = layer->name;
  job.width = layer->width;
  job.height = layer->height;
  job.cells = std::move(cells.bytes);
  job.empty_cells = cells.empty;
  return true;
}

} // namespace tiled

} // namespace rectool
