// The loose inputs of the record tools: a picture file, a MAP file and a TILE file. They carry
// no signature (only --kind names them) and no entries: their head is their listing.
#include "kinds/drawing.hpp"
#include "kinds/kind.hpp"

#include "failure.hpp"
#include "fault_text.hpp"
#include "pictures/draw.hpp"
#include "png_output.hpp"
#include "record_reader.hpp"
#include "tiled/tile_sheet.hpp"

#include "host/status.hpp"

#include "formats/map_record.hpp"
#include "formats/picture.hpp"

#include <algorithm>
#include <array>

namespace rectool {

namespace {

using formats::Break;

// The first bytes of a loose input, as many as its head needs.
template <std::size_t N>
std::span<const std::uint8_t> start_of(const formats::Source &source,
                                       std::array<std::uint8_t, N> &buf) {
  // The size is compared before the cast, so a source larger than the buffer gives N and the cast
  // sees a value below N. With N = 8, a 3-byte file asks for 3 bytes and a 5000-byte file for 8.
  std::size_t n = source.size < N ? static_cast<std::size_t>(source.size) : N;
  // A failed read gives an empty span, so bytes of the buffer that were not filled are not parsed
  // as a head.
  if (!source.read(0, buf.data(), n))
    n = 0;
  // The span points into the caller's buffer, which has to outlive it; the callers keep both in
  // one function.
  return std::span<const std::uint8_t>(buf.data(), n);
}

// Reads no further than the head. When parse_head refuses the bytes, the fault carries the real
// file size next to the size a head needs, and the summary stays empty.
Verdict check_picture(const formats::Source &source) {
  std::array<std::uint8_t, formats::picture::kHeadSize> buf{};
  auto head = formats::picture::parse_head(start_of(source, buf));
  if (!head)
    return {{formats::Fault::head_cut, 0, 0, static_cast<std::int64_t>(source.size),
             formats::picture::kHeadSize},
            ""};
  return {{},
          "picture file, x " + std::to_string(head->x) + ", y " + std::to_string(head->y) + ", " +
              counted(source.size, "byte", "bytes")};
}

// The size of the whole source goes in beside the head bytes, because the span covers at most
// kMapHeadSize of them and cannot tell how long the file is. The summary is built even when the
// input is broken, from whatever head came back.
Verdict check_map_input(const formats::Source &source) {
  std::array<std::uint8_t, formats::map::kMapHeadSize> buf{};
  formats::map::MapInput input = formats::map::check_map_input(start_of(source, buf), source.size);
  return {input.broken,
          "MAP file, x " + std::to_string(input.head.x) + ", y " + std::to_string(input.head.y)};
}

// Works as check_map_input does: head bytes plus full size in, the break and a summary out.
Verdict check_tile_input(const formats::Source &source) {
  std::array<std::uint8_t, formats::map::kTileHeadSize> buf{};
  formats::map::TileInput input =
      formats::map::check_tile_input(start_of(source, buf), source.size);
  // The count is raised to at least 0 before it turns unsigned: a count of -1 would otherwise
  // print as 18446744073709551615 tiles.
  return {input.broken, "TILE file, x " + std::to_string(input.head.x) + ", y " +
                            std::to_string(input.head.y) + ", " +
                            counted(static_cast<std::uint64_t>(std::max<int>(input.head.count, 0)),
                                    "tile", "tiles")};
}

// A loose input has no entries: its head is the listing.
template <Verdict (*Check)(const formats::Source &), const Kind &kKind>
Break list_input(const RecordFile &file, Listing &out) {
  // The summary is listed first and the break returned after it, so a broken input still gets its
  // line. kKind is a reference parameter read at call time, which lets a Kind constant name itself
  // in its own initializer.
  Verdict verdict = Check(file.source);
  out.head({Json{{"file", file.path}, {"kind", kKind.word}, {"summary", verdict.summary}},
            file.path + ": " + verdict.summary, ""});
  return verdict.broken;
}

// Drops the summary of the full check. That check reads just the head for these kinds, so no
// cheaper walk is needed.
template <Verdict (*Check)(const formats::Source &)> Break input_heads(const formats::Source &s) {
  return Check(s).broken;
}

bool draw_loose_picture(const DrawRequest &request, DrawnPicture &out) {
  const RecordFile &file = request.file;
  if (!request.entry.empty())
    return fail(file.path, "a loose picture file has no entries to pick from"), false;
  // The palette is settled before any drawing, and a failure in either step ends here with
  // out.name unset. The picture spans the whole file, from offset 0 over source.size bytes.
  if (!request.palette(built_in_palette(), out.palette) ||
      !drawn_or_said(file.path, draw_picture(file.source, {file.path, 0, file.source.size, false},
                                             request.forced_width, out.image)))
    return false;
  out.name = base_name(file.path) + ".png";
  return true;
}

// png FILE.til --kind tile-input: the TILE file as a sheet of cells 16 to a row, which
// import-tiles takes back; its count and head fields in the PNG's text chunks.
bool draw_tile_input(const DrawRequest &request, DrawnPicture &out) {
  const RecordFile &file = request.file;
  if (!request.entry.empty())
    return fail(file.path, "a TILE file has no entries to pick from"), false;
  // Options that mean nothing here are refused by name instead of being ignored, so a mistaken
  // command does not look as if it worked.
  for (const char *option : {"--sheet", "--font", "--width", "--tiles"})
    if (request.args.has(option))
      return fail(file.path, "%s is not for a TILE file", option), false;
  tiled::TileData data;
  if (!tiled::read_tile_input(file, data) || !request.palette(built_in_palette(), out.palette))
    return false;
  // The count is known after the file is read, so this test cannot come earlier; a sheet of no
  // tiles would have no cells to draw.
  if (data.count() == 0)
    return fail(file.path, "holds no tiles"), false;
  // The tile data is passed on without a move, since the text chunks on the next line are made
  // from it too.
  out.image = draw_tile_sheet(tiled::tiles_picture(data), data.count());
  out.texts = tiled::sheet_texts(data);
  out.name = base_name(file.path) + ".png";
  return true;
}

// png FILE.map --kind map-input --tiles FILE.til: a loose MAP file drawn with its tiles.
bool draw_map_input(const DrawRequest &request, DrawnPicture &out) {
  const RecordFile &file = request.file;
  // For this kind request.entry holds the path of the TILE file, not an entry number; it is opened
  // as a file below.
  if (!request.args.has("--tiles") || request.entry.empty())
    return fail(file.path, "a MAP file is drawn with its tiles: --tiles FILE.til"), false;
  // --tiles is missing from this list because the test above requires it.
  for (const char *option : {"--sheet", "--font", "--width"})
    if (request.args.has(option))
      return fail(file.path, "%s is not for a MAP file", option), false;
  RecordFile tile_file;
  tiled::TileData data;
  long long x = 0, y = 0;
  std::vector<std::uint8_t> cells;
  // The steps run left to right and stop at the first failure: the map is read, then the tile file
  // is opened, and only then can its tiles be read.
  if (!tiled::read_map_input(file, x, y, cells) || !open_for_reading(request.entry, tile_file) ||
      !tiled::read_tile_input(tile_file, data) || !request.palette(built_in_palette(), out.palette))
    return false;
  if (x == 0 || y == 0)
    return fail(file.path, "the map is %lld x %lld cells, nothing to draw", x, y), false;
  // tiles_picture supplies the tile set; the size and cells of the loose map are then put in, so
  // the result can go through the same drawing as an entry of a map record.
  MapPicture map = tiled::tiles_picture(data);
  map.entry.map.x = static_cast<std::int16_t>(x);
  map.entry.map.y = static_cast<std::int16_t>(y);
  map.cells = std::move(cells);
  // Counted after the cells are in place and before draw_map takes the map away by move.
  if (long long beyond = cells_beyond_tiles(map); beyond > 0) {
    // The callback is kept in out.after and outlives this function, so it captures copies of the
    // path and the count instead of references to locals. It returns kExitOk: marked cells earn a
    // note, not a failure.
    std::string path = file.path;
    long long count = data.count();
    out.after = [path, beyond, count] {
      note(path, "%lld map bytes name a tile beyond the %lld of %s; drawn as marked cells", beyond,
           count, "its set");
      return host::kExitOk;
    };
  }
  out.image = draw_map(std::move(map));
  out.name = base_name(file.path) + ".png";
  return true;
}

} // namespace

// The extern declaration in kind.hpp gives this constant external linkage; a namespace-scope const
// would otherwise be private to this module and the table in kinds.cpp could not refer to it. The
// null member is extract, as there are no entries to take out.
const Kind kPictureKind = {"picture",
                           "picture file",
                           formats::RecordKind::unknown,
                           check_picture,
                           input_heads<check_picture>,
                           list_input<check_picture, kPictureKind>,
                           nullptr,
                           draw_loose_picture,
                           {}};
const Kind kMapInputKind = {"map-input",
                            "MAP file",
                            formats::RecordKind::unknown,
                            check_map_input,
                            input_heads<check_map_input>,
                            list_input<check_map_input, kMapInputKind>,
                            nullptr,
                            draw_map_input,
                            {}};
const Kind kTileInputKind = {"tile-input",
                             "TILE file",
                             formats::RecordKind::unknown,
                             check_tile_input,
                             input_heads<check_tile_input>,
                             list_input<check_tile_input, kTileInputKind>,
                             nullptr,
                             draw_tile_input,
                             {}};

} // namespace rectool
