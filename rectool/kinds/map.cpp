// The map record: entries of a map and its tile set, joined from a MAP and a TILE file.
#include "kinds/drawing.hpp"
#include "kinds/kind.hpp"

#include "extraction.hpp"
#include "failure.hpp"
#include "fault_text.hpp"
#include "pictures/draw.hpp"
#include "png_output.hpp"
#include "record_reader.hpp"

#include "formats/le.hpp"
#include "formats/map_record.hpp"
#include "host/status.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace rectool {

namespace {

using namespace formats::map;
using formats::Break;
using formats::Fault;

// Map bytes that name a tile beyond the entry's set, which the game has no tile for.
std::string map_finding(const formats::Source &source, const Entry &entry) {
  std::vector<std::uint8_t> cells(entry.map_size()); // at most 65535
  // Leaving here keeps the zero-filled buffer from being counted as if it were map data.
  if (!source.read(entry.map_data_offset(), cells.data(), cells.size()))
    return {};
  // Tiles are numbered from 0, so a set of 40 covers cells 0 to 39 and a cell of 40 is counted.
  // With no tiles in the set every cell counts, and with 256 or more none can, as a cell is one
  // byte.
  long long beyond = std::count_if(cells.begin(), cells.end(),
                                   [&](std::uint8_t cell) { return cell >= entry.tile.count; });
  if (beyond == 0)
    return {};
  return "entry " + std::to_string(entry.number) + ": " + std::to_string(beyond) +
         " map bytes name a tile beyond the " + std::to_string(entry.tile.count) + " of its set";
}

// The visitor returns an empty Break even after a finding, so the walk goes on to the next entry.
// Findings thus stay apart from the structural fault in walked.broken, and those gathered before
// such a fault are still returned.
Verdict check_map(const formats::Source &source) {
  std::vector<Finding> findings;
  Walk walked = check(source, [&](const Entry &entry) {
    if (std::string finding = map_finding(source, entry); !finding.empty())
      findings.push_back({std::move(finding), formats::Section::none, {entry.number}});
    return Break{};
  });
  return {walked.broken, "map record, " + counted(walked.entries, "entry", "entries"),
          std::move(findings)};
}

// Runs the same check with no visitor, so the cells are not read to look for tiles beyond the set.
Break map_heads(const formats::Source &source) {
  return check(source).broken;
}

// Gives one entry twice, as JSON fields and as a text line. The column widths (5, 10, 10, 6, 6, 7,
// 7, 6) line up with the heading in list_map and have to change together with it. The stored size
// is end minus offset: an entry from 100 to 350 shows 250.
ListRow map_row(const Entry &entry) {
  Json fields{{"number", entry.number},
              {"offset", entry.offset},
              {"stored_size", entry.end() - entry.offset},
              {"map_x", entry.map.x},
              {"map_y", entry.map.y},
              {"tile_x", entry.tile.x},
              {"tile_y", entry.tile.y},
              {"tile_count", entry.tile.count}};
  return {std::move(fields),
          formatted("%5u %10llu %10llu %6d %6d %7d %7d %6d", entry.number,
                    static_cast<unsigned long long>(entry.offset),
                    static_cast<unsigned long long>(entry.end() - entry.offset), entry.map.x,
                    entry.map.y, entry.tile.x, entry.tile.y, entry.tile.count)};
}

// The heading goes out before the walk and rows follow as entries are reached, so a record that
// breaks midway still lists the entries before the break.
Break list_map(const RecordFile &file, Listing &out) {
  out.head({Json{{"file", file.path}, {"kind", "map"}}, file.path + ": map record",
            "entry     offset     stored  map x  map y  tile x  tile y  tiles"});
  Walk walked = check(file.source, [&](const Entry &entry) {
    out.row(map_row(entry));
    return Break{};
  });
  return walked.broken;
}

// ---- extract ------------------------------------------------------------------------------

// The MAP file of an entry: x, y and the map data.
Break map_file(const formats::Source &source, const Entry &entry,
               const formats::zero_run::Sink &sink) {
  // This buffer is not zeroed, so the two puts below have to fill every byte of it before it goes
  // to the sink.
  std::uint8_t head[kMapHeadSize];
  // The cast to unsigned keeps the 16 bits as they are: -1 becomes 65535 and is written as FF FF.
  formats::put_u16(head + kMapXOffset, static_cast<std::uint16_t>(entry.map.x));
  formats::put_u16(head + kMapYOffset, static_cast<std::uint16_t>(entry.map.y));
  // A sink that returns false wants no more bytes; that is passed up as sink_stopped so that the
  // data is not copied after it.
  if (!sink(head, sizeof head))
    return {Fault::sink_stopped, 0, 0, 0, 0};
  return copy_range(source, entry.map_data_offset(), entry.map_size(), sink);
}

// The TILE file of an entry: x, y, count, the byte the record does not keep (as 0), the tiles.
Break tile_file(const formats::Source &source, const Entry &entry,
                const formats::zero_run::Sink &sink) {
  std::uint8_t head[kTileHeadSize] = {};
  formats::put_u16(head + kTileXOffset, static_cast<std::uint16_t>(entry.tile.x));
  formats::put_u16(head + kTileYOffset, static_cast<std::uint16_t>(entry.tile.y));
  formats::put_u16(head + kTileCountOffset, static_cast<std::uint16_t>(entry.tile.count));
  // A TILE file that had another value in this byte comes back from extraction with 0 there, so
  // the two can differ in it.
  head[kTileDroppedByteOffset] = 0;
  if (!sink(head, sizeof head))
    return {Fault::sink_stopped, 0, 0, 0, 0};
  return copy_range(source, entry.tile_data_offset(), entry.tile_size(), sink);
}

// Writes two files for each wanted entry, first the map and then its tiles. A Break returned from
// the visitor ends the walk, while the empty one for an unwanted entry lets it go on.
Break extract_map(const RecordFile &file, Extraction &out, Json &) {
  Walk walked = check(file.source, [&](const Entry &entry) {
    if (!out.wants(entry.number, "", {}, false))
      return Break{};
    std::string base = "map-" + padded(entry.number);
    Json row{{"file", base + ".map"}, {"entry", entry.number}, {"kind", "map"}};
    Break broken = out.put(base + ".map", row, [&](const formats::zero_run::Sink &sink) {
      return map_file(file.source, entry, sink);
    });
    // If the map file failed, the tile file is not started and the break goes up to the walk.
    if (!broken.ok())
      return broken;
    row = Json{{"file", base + ".tile"}, {"entry", entry.number}, {"kind", "tile"}};
    return out.put(base + ".tile", row, [&](const formats::zero_run::Sink &sink) {
      return tile_file(file.source, entry, sink);
    });
  });
  // When the extraction itself stopped the walk, the break it caused says nothing about the
  // record, so it is replaced by an empty one.
  return out.stopped() ? Break{} : walked.broken;
}

// ---- draw ---------------------------------------------------------------------------------

// The entry of that number, walking no further than it; false after one line.
bool find_entry(const RecordFile &file, std::uint32_t number, Entry &found) {
  // Finding the entry ends the walk with a break too, so this flag, not walked.broken, tells
  // success from a damaged record.
  bool got = false;
  std::uint32_t passed = 0;
  Walk walked = walk(file.source, [&](const Entry &e) {
    if (e.number != number) {
      // Entries are numbered in order from 1, so the last number passed serves as the entry count
      // after a whole walk. After a fault, passed + 1 names the entry that broke: with 4 passed it
      // is entry 5, and with none passed entry 1.
      passed = e.number;
      return Break{};
    }
    found = e;
    got = true;
    return Break{Fault::sink_stopped, 0, 0, 0, 0}; // found: the walk stops here
  });
  if (got)
    return true;
  if (walked.broken.ok())
    return fail(file.path, "holds no entry %u (%u entries)", number, passed), false;
  // A read failure is told apart first, because it says nothing about whether the entry is whole.
  if (walked.broken.fault == Fault::read_failed)
    return fail(file.path, "cannot be read (%s)", reason()), false;
  return fail(file.path, "entry %u at offset %llu is not whole", passed + 1,
              static_cast<unsigned long long>(walked.broken.offset)),
         false;
}

// Turns the request's entry text into a number, finds that entry and reads its map and tiles into
// map. Each failing step has put out its own line, or leaves that to the function it calls.
bool load_map(const DrawRequest &request, MapPicture &map) {
  const RecordFile &file = request.file;
  long long number = 0;
  if (request.entry.empty())
    return fail(file.path, "give the number of the map entry to draw"), false;
  // The bound of 1 << 30 fits in 32 bits, so the cast to uint32_t below does not change the
  // number.
  if (!parse_decimal(request.entry, 1 << 30, number) || number < 1)
    return fail(file.path, "map entries are picked by number, not \"%s\"", request.entry.c_str()),
           false;
  Entry entry;
  return find_entry(file, static_cast<std::uint32_t>(number), entry) &&
         read_map_picture(file.source, entry, file.path, map);
}

bool draw_map_entry(const DrawRequest &request, DrawnPicture &out) {
  for (const char *option : {"--sheet", "--font", "--width"})
    if (request.args.has(option))
      return fail(request.file.path, "%s is for image records and pictures, and this is not one",
                  option),
             false;
  MapPicture map;
  if (!load_map(request, map) || !request.palette(built_in_palette(), out.palette))
    return false;
  // This refers into map, so what is needed from the entry is read or copied before std::move(map)
  // hands it to a drawing function.
  const Entry &e = map.entry;
  std::string number = std::to_string(e.number);
  // Handled before the test for an empty map, so the tiles of an entry whose map has no cells can
  // still be drawn.
  if (request.args.has("--tiles")) {
    if (e.tile.count == 0)
      return fail(request.file.path, "entry %u holds no tiles", e.number), false;
    out.name = base_name(request.file.path) + "." + number + ".tiles.png";
    out.image = draw_tiles(std::move(map));
    return true;
  }
  if (e.map.x == 0 || e.map.y == 0)
    return fail(request.file.path, "entry %u: the map is %d x %d cells, nothing to draw", e.number,
                e.map.x, e.map.y),
           false;
  out.name = base_name(request.file.path) + "." + number + ".png";
  // The count has to be taken before draw_map consumes the map. The callback runs after this
  // function has returned, hence the captures by value.
  if (long long beyond = cells_beyond_tiles(map); beyond > 0)
    out.after = [path = request.file.path, number = e.number, beyond, count = e.tile.count] {
      note(path,
           "entry %u: %lld map bytes name a tile beyond the %d of its set; drawn as marked cells",
           number, beyond, count);
      return host::kExitOk;
    };
  out.image = draw_map(std::move(map));
  return true;
}

} // namespace

// The last member completes check's line on bytes left after the last entry; this record has no
// count to refer to there.
const Kind kMapKind = {"map",    "map record", formats::RecordKind::map, check_map,  map_heads,
                       list_map, extract_map,  draw_map_entry,           "end whole"};

} // namespace rectool
