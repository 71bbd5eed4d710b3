// The cells of a tile layer, in every encoding Tiled writes: CSV, base64 of 32-bit
// little-endian ids, and base64 of the same compressed with zlib, gzip (zlib) or zstd (libzstd).
// No output grows past the layer's declared size, which is at most 65535 cells: a small
// stream that unpacks to more (a decompression bomb) is stopped at that size and refused.
#include "base64.hpp"
#include "tiled_map.hpp"
#include "tiled_text.hpp"

#include "args.hpp"

#include "formats/le.hpp"

#include <zlib.h>
#include <zstd.h>

#include <limits>
#include <memory>

namespace rectool::tiled {

namespace {

// A layer's stream may need no window larger than its own data, at most 256 KiB.
constexpr int kZstdWindowLogMax = 20;

// Starts a message and ends in a space, so that callers append the rest of the sentence. The
// layer's name is text from the document, hence the trip through clipped.
std::string layer_what(const Layer &layer) {
  return "has a layer \"" + clipped(layer.name) + "\" ";
}

// Answers false so that a refusal fits in one return statement; chosen_layer, which returns a
// pointer, puts ", nullptr" behind the call.
bool fail_with(std::string &error, std::string text) {
  error = std::move(text);
  return false;
}

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// A cell ends at a comma or at white space, and one comma behind it is passed over: "1,2,\n3,4,"
// gives four cells, the last comma adding none. Too many cells are refused here, but too few still
// return true, and decode_layer must compare the count.
bool csv_cells(const Layer &layer, std::size_t cells, std::vector<std::uint32_t> &gids,
               std::string &error) {
  std::string_view text = layer.text;
  std::size_t at = 0;
  gids.clear();
  while (true) {
    while (at < text.size() && is_space(text[at]))
      ++at;
    if (at == text.size())
      break;
    std::size_t end = at;
    while (end < text.size() && text[end] != ',' && !is_space(text[end]))
      ++end;
    long long gid = 0;
    if (!parse_number(text.substr(at, end - at), gid))
      return fail_with(error, layer_what(layer) + "whose CSV data holds \"" +
                                  clipped(text.substr(at, end - at)) +
                                  "\", which is not a tile id");
    // Compared before the cell is stored, so gids never outgrows the layer: with 6 cells, a
    // seventh number ends the reading however much text follows.
    if (gids.size() == cells)
      return fail_with(error, layer_what(layer) + "with more cells than its " +
                                  std::to_string(layer.width) + " x " +
                                  std::to_string(layer.height));
    if (!store_gid(gid, gids, error))
      return false;
    at = end;
    // Without this skip, the comma in "1 ,2" would be met as the start of the next cell and give
    // an empty token.
    while (at < text.size() && is_space(text[at]))
      ++at;
    if (at < text.size() && text[at] == ',')
      ++at;
  }
  return true;
}

// Unpacks a zlib or gzip stream into exactly out.size() bytes.
bool inflate_into(const std::vector<std::uint8_t> &packed, bool gzip,
                  std::vector<std::uint8_t> &out, const Layer &layer, std::string &error) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper; without it only a zlib wrapper
  // is taken. A stream labelled with the wrong one of the two is therefore refused as damaged.
  if (inflateInit2(&z, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK)
    return fail_with(error, "cannot be unpacked (zlib cannot start)");
  // Calls inflateEnd on every way out below. It is set up only once inflateInit2 has succeeded,
  // and z.msg is copied into the error before it runs.
  std::unique_ptr<z_stream, int (*)(z_stream *)> owner(&z, inflateEnd);
  z.next_in = const_cast<Bytef *>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // The whole input and the whole output buffer are at hand, so a single call with Z_FINISH is
  // enough and no loop is needed.
  int status = inflate(&z, Z_FINISH);
  const char *how = gzip ? "gzip" : "zlib";
  if (status == Z_STREAM_END)
    return true;
  // Z_BUF_ERROR covers two cases, told apart by the room left: a full buffer is taken as too much
  // data, and a buffer with room as input that ran out. This test must stay ahead of the plain
  // one.
  if (status == Z_BUF_ERROR && z.avail_out == 0)
    return fail_with(error, layer_what(layer) + "whose " + how + " data unpacks to more than its " +
                                std::to_string(layer.width) + " x " + std::to_string(layer.height) +
                                " cells");
  if (status == Z_BUF_ERROR)
    return fail_with(error, layer_what(layer) + "whose " + how + " data is cut short");
  return fail_with(error, layer_what(layer) + "whose " + how + " data is damaged (" +
                              (z.msg ? z.msg : "inflate failed") + ")");
}

bool zstd_into(const std::vector<std::uint8_t> &packed, std::vector<std::uint8_t> &out,
               const Layer &layer, std::string &error) {
  std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx *)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  // A frame that asks for a larger window than this gets an error from ZSTD_decompressStream, so
  // the document cannot choose how much memory the window takes.
  if (!ctx ||
      ZSTD_isError(ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, kZstdWindowLogMax)))
    return fail_with(error, "cannot be unpacked (zstd cannot start)");
  ZSTD_inBuffer in{packed.data(), packed.size(), 0};
  ZSTD_outBuffer to{out.data(), out.size(), 0};
  // Once the layer's bytes are all there, one byte more is asked for: any is one too many.
  std::uint8_t extra = 0;
  ZSTD_outBuffer probe{&extra, 1, 0};
  while (true) {
    ZSTD_outBuffer &target = to.pos < to.size ? to : probe;
    std::size_t before_in = in.pos, before_out = target.pos;
    // Zero means that a frame is decoded and flushed in full; any other value that is not an error
    // means that more is to come.
    std::size_t left = ZSTD_decompressStream(ctx.get(), &target, &in);
    if (ZSTD_isError(left))
      return fail_with(error, layer_what(layer) + "whose zstd data is damaged (" +
                                  ZSTD_getErrorName(left) + ")");
    if (probe.pos > 0)
      return fail_with(error, layer_what(layer) + "whose zstd data unpacks to more than its " +
                                  std::to_string(layer.width) + " x " +
                                  std::to_string(layer.height) + " cells");
    // Both halves are needed. Zstd data may be several frames in a row, so a finished frame with
    // input behind it sends the loop on to the next one.
    if (left == 0 && in.pos == in.size)
      break;
    // Neither side moved, so another call would do the same. Without this test a stream that stops
    // inside a frame would loop for ever.
    if (in.pos == before_in && target.pos == before_out)
      return fail_with(error, layer_what(layer) + "whose zstd data is cut short");
  }
  // The frames ended properly but early: for a 100 x 100 layer, 20000 bytes give "holds 5000
  // cells, not its 10000".
  if (to.pos != to.size)
    return fail_with(error, layer_what(layer) + "whose zstd data holds " +
                                std::to_string(to.pos / 4) + " cells, not its " +
                                std::to_string(out.size() / 4));
  return true;
}

// Goes from text to packed bytes to raw bytes to ids. An empty compression name means that the
// decoded bytes are the ids themselves.
bool base64_cells(const Layer &layer, std::size_t cells, std::vector<std::uint32_t> &gids,
                  std::string &error) {
  std::vector<std::uint8_t> packed;
  switch (base64_decode(layer.text, packed)) {
  case Base64Fault::none:
    break;
  case Base64Fault::bad_character:
    return fail_with(error, layer_what(layer) + "whose base64 data holds a character base64 "
                                                "has not");
  case Base64Fault::cut:
    return fail_with(error, layer_what(layer) + "whose base64 data is cut short");
  }
  std::vector<std::uint8_t> raw;
  const std::string &how = layer.compression;
  if (how.empty()) {
    raw = std::move(packed);
  } else {
    // The room comes from the layer's size, which decode_layer has already bounded, and not from
    // anything the stream says of itself.
    raw.resize(cells * 4);
    if (how == "zlib" || how == "gzip") {
      if (!inflate_into(packed, how == "gzip", raw, layer, error))
        return false;
    } else if (how == "zstd") {
      if (!zstd_into(packed, raw, layer, error))
        return false;
    } else {
      return fail_with(error, layer_what(layer) + "compressed as \"" + clipped(how) +
                                  "\" (rectool reads zlib, gzip and zstd)");
    }
  }
  // Uncompressed data brings its own length, and the loop below reads cells * 4 bytes. A 3 x 2
  // layer needs 24 bytes; 22 are reported as "5 cells and a part, not its 6".
  if (raw.size() != cells * 4)
    return fail_with(
        error, layer_what(layer) + "whose data holds " + std::to_string(raw.size() / 4) + " cells" +
                   (raw.size() % 4 ? " and a part" : "") + ", not its " + std::to_string(cells));
  gids.resize(cells);
  for (std::size_t i = 0; i < cells; ++i)
    gids[i] = formats::get_u32(&raw[i * 4]);
  return true;
}

} // namespace

// Takes the minus sign off, reads the digits and puts the sign back. The limit is the largest long
// long, so the negation cannot overflow. On failure out keeps its old value.
bool parse_number(std::string_view text, long long &out) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative)
    text.remove_prefix(1);
  long long value = 0;
  if (!parse_decimal(text, std::numeric_limits<long long>::max(), value))
    return false;
  out = negative ? -value : value;
  return true;
}

// Makes document text fit for a one-line message: control characters become '?', and past 40 bytes
// the rest becomes "...", so 41 bytes come out as 43. It counts bytes, not characters.
std::string clipped(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string out;
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would otherwise
  // be negative and turn into '?'.
  for (char c : text.substr(0, kLongest))
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return text.size() > kLongest ? out + "..." : out;
}

// The pointer leads into the given tileset and lasts no longer than it does. Null means that the
// property is none of the three kept here.
std::optional<long long> *property_slot(Tileset &tileset, std::string_view name) {
  if (name == kCountProperty)
    return &tileset.real_count;
  if (name == kTileXProperty)
    return &tileset.tile_x;
  if (name == kTileYProperty)
    return &tileset.tile_y;
  return nullptr;
}

// The id arrives as a long long so that its range can be judged before it is narrowed. Flip and
// rotation bits are kept; map_bytes refuses them later.
bool store_gid(long long gid, std::vector<std::uint32_t> &gids, std::string &error) {
  if (gid < 0 || gid > kLargestGid)
    return fail_with(error, "has a cell whose tile id " + std::to_string(gid) +
                                " does not fit in 32 bits");
  gids.push_back(static_cast<std::uint32_t>(gid));
  return true;
}

// Judges by the first character that is not white space, never by a file name. Empty text, or any
// other first character, gives no format.
std::optional<Format> format_of(std::string_view bytes) {
  // A byte order mark may stand first.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    bytes.remove_prefix(3);
  for (char c : bytes) {
    if (is_space(c))
      continue;
    if (c == '<')
      return Format::tmx;
    if (c == '{')
      return Format::tmj;
    break;
  }
  return std::nullopt;
}

bool read_map(std::string_view bytes, Map &out, std::string &error) {
  // The switch needs some value, so an unknown format passes as tmx and is sorted out by the
  // second look inside that case. The reader gets the bytes with any byte order mark still on,
  // since format_of shortens only its own copy.
  switch (format_of(bytes).value_or(Format::tmx)) {
  case Format::tmx:
    if (format_of(bytes))
      return read_tmx(bytes, out, error);
    break;
  case Format::tmj:
    return read_tmj(bytes, out, error);
  }
  return fail_with(error, "is neither a TMX (XML) nor a TMJ (JSON) map");
}

bool read_tileset(std::string_view bytes, Tileset &out, std::string &error) {
  std::optional<Format> format = format_of(bytes);
  if (format == Format::tmx)
    return read_tsx(bytes, out, error);
  if (format == Format::tmj)
    return read_tsj(bytes, out, error);
  return fail_with(error, "is neither a TSX (XML) nor a TSJ (JSON) tileset");
}

// Judges the map as a whole, then finds the layer. The result points into map.layers, so the map
// must outlive it and its layers must not be moved.
const Layer *chosen_layer(const Map &map, const std::string *name, std::string &error) {
  if (map.infinite)
    return fail_with(error, "is an infinite map (a MAP file holds a finite one)"), nullptr;
  if (map.orientation != "orthogonal")
    return fail_with(error, "is a map of orientation \"" + clipped(map.orientation) +
                                "\", not orthogonal"),
           nullptr;
  if (map.tile_width != kTileSide || map.tile_height != kTileSide)
    return fail_with(error, "has tiles of " + std::to_string(map.tile_width) + " x " +
                                std::to_string(map.tile_height) + " pixels, not 16 x 16"),
           nullptr;
  const Layer *found = nullptr;
  std::string names;
  for (const Layer &layer : map.layers) {
    names += (names.empty() ? "\"" : ", \"") + clipped(layer.name) + "\"";
    if (name ? layer.name == *name : true) {
      if (found && name)
        return fail_with(error, "has more than one tile layer named \"" + clipped(*name) + "\""),
               nullptr;
      // Without a name a second layer ends the search, so names holds just the first two: Ground,
      // Walls and Roof give "has 3 tile layers ("Ground", "Walls"...)".
      if (found)
        return fail_with(error, "has " + std::to_string(map.layers.size()) + " tile layers (" +
                                    names + "...): name one with --layer"),
               nullptr;
      found = &layer;
    }
  }
  if (!found && name)
    return fail_with(error, "has no tile layer named \"" + clipped(*name) + "\""), nullptr;
  if (!found)
    return fail_with(error, "has no tile layer"), nullptr;
  return found;
}

// Succeeds only with one id for each cell, in the order stored. The size is judged first because
// every later step allocates or compares by it.
bool decode_layer(const Layer &layer, std::vector<std::uint32_t> &gids, std::string &error) {
  if (layer.has_chunks)
    return fail_with(error, layer_what(layer) + "kept in chunks (an infinite map)");
  // Each side is bounded before the two are multiplied, so the product cannot overflow. A 300 x
  // 300 layer passes the first tests and fails on its 90000 cells.
  if (layer.width < 1 || layer.height < 1 || layer.width > static_cast<long long>(kLargestMap) ||
      layer.height > static_cast<long long>(kLargestMap) ||
      layer.width * layer.height > static_cast<long long>(kLargestMap))
    return fail_with(error, layer_what(layer) + "of " + std::to_string(layer.width) + " x " +
                                std::to_string(layer.height) +
                                " cells (a MAP file holds 1 to 65535)");
  auto cells = static_cast<std::size_t>(layer.width * layer.height);
  if (!layer.has_data)
    return fail_with(error, layer_what(layer) + "with no data");
  if (layer.given_as_numbers) {
    if (layer.gids.size() != cells)
      return fail_with(
          error, layer_what(layer) + "of " + std::to_string(layer.width) + " x " +
                     std::to_string(layer.height) + " cells that holds " +
                     (layer.gids.size() > cells ? "more" : std::to_string(layer.gids.size())) +
                     " cells");
    gids = layer.gids;
    return true;
  }
  if (layer.encoding == "csv") {
    if (!layer.compression.empty())
      return fail_with(error, layer_what(layer) + "whose CSV data says it is compressed");
    if (!csv_cells(layer, cells, gids, error))
      return false;
    // Only a short list can get here, as csv_cells has refused a long one.
    if (gids.size() != cells)
      return fail_with(error, layer_what(layer) + "of " + std::to_string(layer.width) + " x " +
                                  std::to_string(layer.height) + " cells that holds " +
                                  std::to_string(gids.size()) + " cells");
    return true;
  }
  if (layer.encoding == "base64")
    return base64_cells(layer, cells, gids, error);
  return fail_with(error, layer_what(layer) + "encoded as \"" + clipped(layer.encoding) +
                              "\" (rectool reads csv and base64)");
}

} // namespace rectool::tiled
