// rectool import-map MAP.tmx|MAP.tmj OUT.map OUT.til: one tile layer of a Tiled map into a MAP
// file and the tiles of its tilesets into a TILE file (tiled/import_map.hpp); --empty N is the
// tile an empty cell becomes. A refused map writes nothing.
#include "tiled/import_map.hpp"
#include "commands/commands.hpp"
#include "failure.hpp"
#include "fault_text.hpp"
#include "output_file.hpp"
#include "png_output.hpp"
#include "tiled/tile_sheet.hpp"

#include "host/console.hpp"
#include "host/status.hpp"

#include <cstdio>
#include <memory>

namespace rectool {

namespace {

constexpr OptionRule kOptions[] = {
    {"--layer", true},
    {"--empty", true},
    {"--palette", true},
    {"--dither", true},
};

constexpr const char *kUsage = "usage: rectool import-map MAP.tmx|MAP.tmj OUT.map OUT.til "
                               "[--layer NAME] [--empty N] [--palette RECORD] [--dither none|fs]";

using Job = tiled::MapImport;

// Both files are opened and filled before the first commit, so a map that cannot be written in
// full leaves neither output committed. The MAP file is committed first.
int write_outputs(Job &job, const std::string &map_out, const std::string &til_out) {
  std::vector<int> fds;
  // The inputs are the palette's record, which run_import_map put in the list, and what
  // tiled::import_map added. Their ids go to both opens, so that neither output can replace a file
  // the job was read from.
  for (const auto &input : job.inputs)
    fds.push_back(input->fd.get());
  if (map_out == til_out)
    return fail(map_out, "is named for both outputs");
  OutputFile map_file, til_file;
  if (!map_file.open(map_out, file_ids(fds)) || !til_file.open(til_out, file_ids(fds)) ||
      !tiled::write_map_file(map_file, job.width, job.height, job.cells) ||
      !tiled::write_tile_file(til_file, job.tiles) || !map_file.commit() || !til_file.commit())
    return host::kExitFailed;
  host::print_text(stdout, "%s: %lld x %lld map from layer \"%s\"\n", map_out.c_str(), job.width,
                   job.height, job.layer.c_str());
  host::print_text(stdout, "%s: %lld tiles\n", til_out.c_str(), job.tiles.count());
  if (job.empty_cells > 0)
    host::print_text(
        stdout, "%s became tile %d\n",
        counted(static_cast<std::uint64_t>(job.empty_cells), "empty cell", "empty cells").c_str(),
        job.empty_tile);
  return host::kExitOk;
}

} // namespace

std::span<const OptionRule> import_map_options() {
  return kOptions;
}

// Settles the options and the palette before the map is read, so a bad option ends the run before
// either output is opened.
int run_import_map(const Args &args) {
  if (args.files.size() != 3)
    return fail("import-map", "%s", kUsage);
  Job job;
  job.layer_name = args.value("--layer");
  // A map cell is one byte holding a tile number, hence the range 0 to 255.
  if (!int_option(args, "--empty", 0, 255, job.empty_tile) ||
      !dither_option(args, job.settings.dither))
    return host::kExitFailed;
  // On the heap because job.inputs takes it over below, which keeps its descriptor open until
  // write_outputs has collected the ids. It joins the list whether or not --palette was given.
  auto palette = std::make_unique<RecordFile>();
  if (!chosen_palette(args, built_in_palette(), *palette, job.settings.palette))
    return host::kExitFailed;
  job.inputs.push_back(std::move(palette));
  if (!tiled::import_map(args.files[0], job))
    return host::kExitFailed;
  return write_outputs(job, args.files[1], args.files[2]);
}

} // namespace rectool
