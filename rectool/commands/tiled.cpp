// rectool tiled RECORD [ENTRY] [-o DIR] [--json] [--force]: map record entries as Tiled maps.
// Entry N becomes map-NNN.tmx with its tileset map-NNN.tsx (or map-NNN.tmj with the tileset
// embedded) and map-NNN-tiles.png, the tile set drawn 16 to a row. A map byte is a tile
// number, map x tiles to a row; map byte b is global tile id b + 1. The tileset's image holds
// a cell for every tile a map byte names, those past the set drawn as marked boxes, and its
// properties say how many cells are the set's tiles.
#include "tiled/tile_sheet.hpp"
#include "tiled/tiled_write.hpp"

#include "commands/commands.hpp"
#include "failure.hpp"
#include "fault_text.hpp"
#include "kinds/kind.hpp"
#include "output_folder.hpp"
#include "png_output.hpp"

#include "formats/map_record.hpp"
#include "host/console.hpp"
#include "host/status.hpp"

#include <algorithm>
#include <cstdio>

namespace rectool {

namespace {

constexpr OptionRule kOptions[] = {
    {"-o", true}, {"--json", false}, {"--force", false}, {"--palette", true}};

constexpr const char *kUsage =
    "usage: rectool tiled RECORD [ENTRY] [-o DIR] [--json] [--force] [--palette RECORD]";

struct Export {
  RecordFile record;
  RecordFile palette_record;
  Palette palette{};
  OutputFolder folder;
  bool json = false, force = false;
  long long wanted = 0; // the entry asked for; 0 for all
  bool failed = false;
  std::uint32_t written = 0;
};

std::string stem_of(std::uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "map-%03u", number);
  return text;
}

// No output may replace the record or the palette's record.
std::vector<FileId> inputs(const Export &job) {
  return file_ids({job.record.fd.get(), job.palette_record.fd.get()});
}

bool write_text(Export &job, const std::string &name, const std::string &text) {
  OutputFile out;
  return out.open_in(job.folder, name, job.force, inputs(job)) &&
         out.write(text.data(), text.size()) && out.commit();
}

bool write_sheet(Export &job, const std::string &name, MapPicture map, long long cells) {
  OutputFile out;
  PngTexts texts = tiled::sheet_texts({map.entry.tile.x, map.entry.tile.y, map.tiles});
  return out.open_in(job.folder, name, job.force, inputs(job)) &&
         tiled::write_png_file(out, draw_tile_sheet(std::move(map), cells), job.palette, texts) &&
         out.commit();
}

// One entry's three files, the map last: a map stands only beside its tileset and image.
bool export_entry(Export &job, const formats::map::Entry &entry) {
  std::string what = job.record.path + ": entry " + std::to_string(entry.number);
  if (entry.map.x == 0 || entry.map.y == 0)
    return fail(what, "the map is %d x %d cells, and a Tiled map holds at least one", entry.map.x,
                entry.map.y),
           false;
  MapPicture map;
  if (!read_map_picture(job.record.source, entry, job.record.path, map))
    return false;
  std::vector<std::uint8_t> cells = map.cells;
  // A cell for every tile a map byte names, past the set's own too.
  long long drawn =
      std::max<long long>(entry.tile.count, *std::max_element(cells.begin(), cells.end()) + 1);
  long long columns = tile_sheet_columns(drawn), rows = (drawn + columns - 1) / columns;
  std::string stem = stem_of(entry.number);
  tiled::TilesetOut tileset;
  tileset.name = stem;
  tileset.image = stem + "-tiles.png";
  tileset.image_width = columns * tiled::kTileSide;
  tileset.image_height = rows * tiled::kTileSide;
  tileset.columns = columns;
  tileset.cells = columns * rows;
  tileset.tile_count = entry.tile.count;
  tileset.tile_x = entry.tile.x;
  tileset.tile_y = entry.tile.y;
  tiled::MapOut out{entry.map.x, entry.map.y, &cells};
  if (!write_sheet(job, tileset.image, std::move(map), drawn))
    return false;
  std::string map_name;
  if (job.json) {
    map_name = stem + ".tmj";
    if (!write_text(job, map_name, tiled::tmj_document(out, tileset)))
      return false;
  } else {
    map_name = stem + ".tmx";
    if (!write_text(job, stem + ".tsx", tiled::tsx_document(tileset)) ||
        !write_text(job, map_name, tiled::tmx_document(out, stem + ".tsx")))
      return false;
  }
  host::print_text(stdout, "%s: %d x %d map, %d tiles\n", job.folder.name_of(map_name).c_str(),
                   entry.map.x, entry.map.y, static_cast<int>(entry.tile.count));
  return true;
}

int export_record(Export &job) {
  bool found = false;
  formats::map::Walk walked =
      formats::map::walk(job.record.source, [&](const formats::map::Entry &e) {
        if (job.wanted != 0 && e.number != job.wanted)
          return formats::Break{};
        found = true;
        if (!export_entry(job, e))
          job.failed = true;
        formats::Break go_on;
        if (job.wanted != 0)
          go_on.fault = formats::Fault::sink_stopped; // the one entry asked for is done
        return go_on;
      });
  if (!walked.broken.ok() && walked.broken.fault != formats::Fault::sink_stopped)
    return fail(job.record.path, "%s", fault_text(walked.broken, kMapKind).c_str());
  if (job.wanted != 0 && !found)
    return fail(job.record.path, "holds no entry %lld (%u entries)", job.wanted, walked.entries);
  if (job.wanted == 0 && walked.entries == 0)
    return fail(job.record.path, "holds no map entries");
  return job.failed ? host::kExitFailed : host::kExitOk;
}

} // namespace

std::span<const OptionRule> tiled_options() {
  return kOptions;
}

int run_tiled(const Args &args) {
  if (args.files.empty() || args.files.size() > 2)
    return fail("tiled", "%s", kUsage);
  Export job;
  job.json = args.has("--json");
  job.force = args.has("--force");
  if (args.files.size() == 2 &&
      (!parse_decimal(args.files[1], 1 << 30, job.wanted) || job.wanted < 1))
    return fail(args.files[0], "map entries are picked by number, not \"%s\"",
                args.files[1].c_str());
  const Kind *kind = nullptr;
  if (!open_input(args.files[0], nullptr, job.record, kind))
    return host::kExitFailed;
  if (kind != &kMapKind)
    return fail(args.files[0], "is not a map record");
  if (!chosen_palette(args, built_in_palette(), job.palette_record, job.palette) ||
      !job.folder.open(args.has("-o") ? *args.value("-o") : "."))
    return host::kExitFailed;
  return export_record(job);
}

} // namespace rectool
