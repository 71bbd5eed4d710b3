/*
 * Turns MapEntry values into the bytes of MAP files, TILE files and record entries, binds them
 * into a record with mapbind, and runs rectool and Tiled in a folder the caller gives. The rest
 * converts layer data: tmx_layer_ids takes a TMX text down to 32-bit cell ids, layer_text packs
 * ids in a chosen encoding, and reencoded_tmx joins the two. The functions share no state but the
 * files in that folder. A failing mapbind run is thrown as an exception, while the results of
 * rectool and Tiled go back to the test to judge.
 */
#include "tiled_support.hpp"

#include "rectool/tiled/base64.hpp"

#include <pugixml.hpp>
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tiled_tests {

using namespace testing_support;

std::string map_file(const MapEntry &e) {
  return le16(e.x) + le16(e.y) + e.cells;
}

// The tile count comes from the data, so 1024 bytes give 4. The tiles begin at offset 7, behind
// the one byte that entry_bytes leaves out.
std::string tile_file(const MapEntry &e, int dropped) {
  return le16(e.tile_x) + le16(e.tile_y) + le16(static_cast<int>(e.tiles.size() / 256)) +
         std::string(1, static_cast<char>(dropped)) + e.tiles;
}

std::string entry_bytes(const MapEntry &e) {
  return le16(e.x) + le16(e.y) + e.cells + le16(e.tile_x) + le16(e.tile_y) +
         le16(static_cast<int>(e.tiles.size() / 256)) + e.tiles;
}

std::string some_tiles(int count, std::uint32_t seed) {
  return random_bytes(static_cast<std::size_t>(count) * 256, seed);
}

// With 5, 4, 20, 7 the cells run 0, 7, 14, 1, 8 and so on. A modulo of up to 256 keeps each value
// within a byte.
std::string some_cells(int x, int y, int modulo, int step, int first) {
  std::string cells;
  for (int i = 0; i < x * y; ++i)
    cells.push_back(static_cast<char>((i * step + first) % modulo));
  return cells;
}

std::string make_record(const TempDir &dir, const std::string &name,
                        const std::vector<MapEntry> &entries) {
  std::string record = dir / name;
  // The first entry creates the record with -n and the later ones are added with -a, so the record
  // keeps the order of the vector.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string map = dir / (name + "-" + std::to_string(i) + ".map");
    std::string til = dir / (name + "-" + std::to_string(i) + ".til");
    write_file(map, map_file(entries[i]));
    // A nonzero byte, so that it would show in a comparison with entry_bytes if it reached the
    // record.
    write_file(til, tile_file(entries[i], 0x5A));
    RunResult r = run(tool_path("mapbind"), {i == 0 ? "-n" : "-a", til, map, record});
    if (r.status != 0)
      throw std::runtime_error("mapbind failed: " + r.out + r.err);
  }
  return record;
}

RunResult run_rectool(const std::vector<std::string> &args, const std::string &cwd) {
  RunOptions options;
  options.cwd = cwd;
  return run(tool_path("rectool"), args, options);
}

// Takes the first match in PATH order and skips empty parts of PATH. run_tiled starts whatever
// this returns, so a test has to check for an empty result first.
std::string tiled_program() {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/tiled").c_str(), X_OK) == 0)
      return dir + "/tiled";
  return "";
}

RunResult run_tiled(const std::vector<std::string> &args, const std::string &cwd) {
  RunOptions options;
  options.cwd = cwd;
  // The offscreen platform lets Qt start without a display, and HOME in the test's folder keeps
  // the user's own settings out of the run.
  options.env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + cwd, "HOME=" + cwd};
  options.timeout_seconds = 60;
  options.stdin_closed = true;
  return run(tiled_program(), args, options);
}

std::string le32_ids(const std::vector<std::uint32_t> &gids) {
  std::string raw;
  for (std::uint32_t gid : gids)
    raw += le32(static_cast<long long>(gid));
  return raw;
}

std::string zlib_pack(const std::string &raw, bool gzip) {
  z_stream z{};
  // 15 window bits give a zlib header; 16 more, 31 in all, give a gzip one.
  if (deflateInit2(&z, 9, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The bound depends on the settings made above. With that much room, one deflate call with
  // Z_FINISH can take the whole input.
  std::string out(deflateBound(&z, raw.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END)
    throw std::runtime_error("deflate");
  return out;
}

std::string zstd_pack(const std::string &raw) {
  std::string out(ZSTD_compressBound(raw.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3);
  // n is a size or an error code, and a code taken for a size would be enormous, so this test
  // comes before the resize.
  if (ZSTD_isError(n))
    throw std::runtime_error("ZSTD_compress");
  out.resize(n);
  return out;
}

std::string base64(const std::string &raw) {
  return rectool::tiled::base64_encode(reinterpret_cast<const std::uint8_t *>(raw.data()),
                                       raw.size());
}

std::string layer_text(const std::vector<std::uint32_t> &gids, const Encoding &encoding) {
  // Ids 1, 2 and 3 become "1,2,3" between two line breaks, with no comma after the last.
  if (std::string(encoding.encoding) == "csv") {
    std::string text = "\n";
    for (std::size_t i = 0; i < gids.size(); ++i)
      text += std::to_string(gids[i]) + (i + 1 < gids.size() ? "," : "\n");
    return text;
  }
  std::string raw = le32_ids(gids), how = encoding.compression;
  if (how == "zlib" || how == "gzip")
    raw = zlib_pack(raw, how == "gzip");
  else if (how == "zstd")
    raw = zstd_pack(raw);
  return "\n   " + base64(raw) + "\n  ";
}

namespace {

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void *data, std::size_t size) override {
    text.append(static_cast<const char *>(data), size);
  }
};

std::vector<std::uint32_t> csv_ids(const std::string &text) {
  std::vector<std::uint32_t> ids;
  std::stringstream in(text);
  std::string field;
  // stoul skips the line break in front of a number and stops at one behind it, so rows need no
  // handling of their own. A field without digits makes it throw.
  while (std::getline(in, field, ','))
    ids.push_back(static_cast<std::uint32_t>(std::stoul(field)));
  return ids;
}

} // namespace

std::vector<std::uint32_t> tmx_layer_ids(const std::string &tmx, std::string &encoding,
                                         std::string &compression) {
  pugi::xml_document doc;
  if (!doc.load_string(tmx.c_str()))
    throw std::runtime_error("not XML");
  pugi::xml_node data = doc.child("map").child("layer").child("data");
  encoding = data.attribute("encoding").value();
  compression = data.attribute("compression").value();
  std::string text = data.child_value();
  if (encoding == "csv")
    return csv_ids(text);
  std::vector<std::uint8_t> packed;
  rectool::tiled::base64_decode(text, packed);
  std::string raw(packed.begin(), packed.end());
  if (!compression.empty()) {
    // The ids of a map of at most 65535 cells.
    std::string out(65535 * 4, '\0');
    if (compression == "zstd") {
      std::size_t n = ZSTD_decompress(out.data(), out.size(), raw.data(), raw.size());
      if (ZSTD_isError(n))
        throw std::runtime_error("zstd");
      out.resize(n);
    } else {
      z_stream z{};
      // 47 is 15 window bits plus 32, which has zlib tell a zlib header from a gzip one by itself.
      inflateInit2(&z, 47);
      z.next_in = reinterpret_cast<Bytef *>(raw.data());
      z.avail_in = static_cast<uInt>(raw.size());
      z.next_out = reinterpret_cast<Bytef *>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      inflate(&z, Z_FINISH);
      out.resize(z.total_out);
      inflateEnd(&z);
    }
    raw = out;
  }
  std::vector<std::uint32_t> ids;
  // Each id is read low byte first: 2C 01 00 00 gives 300. The casts to unsigned char keep bytes
  // from 0x80 up from being sign-extended over the rest.
  for (std::size_t i = 0; i + 4 <= raw.size(); i += 4)
    ids.push_back(static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i])) |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i + 1])) << 8 |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i + 2])) << 16 |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i + 3])) << 24);
  return ids;
}

std::string reencoded_tmx(const std::string &tmx, const Encoding &encoding) {
  std::string was_encoding, was_compression;
  std::vector<std::uint32_t> ids = tmx_layer_ids(tmx, was_encoding, was_compression);
  pugi::xml_document doc;
  doc.load_string(tmx.c_str());
  pugi::xml_node data = doc.child("map").child("layer").child("data");
  // Removed first and added again only when the new encoding is compressed; otherwise plain base64
  // or CSV would still carry the old compression name.
  data.remove_attribute("compression");
  data.attribute("encoding") = encoding.encoding;
  if (*encoding.compression)
    data.append_attribute("compression") = encoding.compression;
  data.first_child().set_value(layer_text(ids, encoding).c_str());
  StringWriter writer;
  doc.save(writer, " ");
  return writer.text;
}

} // namespace tiled_tests
