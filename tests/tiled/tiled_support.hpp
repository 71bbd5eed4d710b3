// What the Tiled tests share: map records and their inputs built byte by byte, Tiled itself
// run headless and bounded in time, and layer data in each encoding Tiled writes.
#pragma once

#include "support/files.hpp"
#include "support/run.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tiled_tests {

using testing_support::RunResult;
using testing_support::TempDir;

// One entry of a map record, as its MAP and TILE files give it.
struct MapEntry {
  int x = 0, y = 0;
  std::string cells; // x * y map bytes
  int tile_x = 16, tile_y = 16;
  std::string tiles; // 256 bytes a tile
};

std::string map_file(const MapEntry &e);
// The TILE file, with `dropped` as its byte at offset 6.
std::string tile_file(const MapEntry &e, int dropped = 0);
// The entry's bytes in a map record.
std::string entry_bytes(const MapEntry &e);
// `count` tiles of distinct patterns.
std::string some_tiles(int count, std::uint32_t seed);
// A map of x * y cells, cell i naming tile (i * step + first) % modulo.
std::string some_cells(int x, int y, int modulo, int step = 1, int first = 0);

// The record mapbind makes of the entries, in the folder; its path.
std::string make_record(const TempDir &dir, const std::string &name,
                        const std::vector<MapEntry> &entries);

RunResult run_rectool(const std::vector<std::string> &args, const std::string &cwd);

// Tiled, when it is installed: empty otherwise.
std::string tiled_program();
// Runs Tiled headless in cwd, killed after a bounded time. Only files that rectool wrote or
// that a test made valid are handed to it: Tiled hangs on a cut zlib or gzip layer.
RunResult run_tiled(const std::vector<std::string> &args, const std::string &cwd);

// The layer encodings Tiled writes, by the names its documents use.
struct Encoding {
  const char *name; // for test names
  const char *encoding;
  const char *compression;
};
inline constexpr Encoding kEncodings[] = {
    {"csv", "csv", ""},
    {"base64", "base64", ""},
    {"base64_zlib", "base64", "zlib"},
    {"base64_gzip", "base64", "gzip"},
    {"base64_zstd", "base64", "zstd"},
};

// 32-bit little-endian ids, packed as the encoding says, as the text of a layer's data.
std::string layer_text(const std::vector<std::uint32_t> &gids, const Encoding &encoding);
std::string zlib_pack(const std::string &raw, bool gzip);
std::string zstd_pack(const std::string &raw);
std::string base64(const std::string &raw);
std::string le32_ids(const std::vector<std::uint32_t> &gids);

// A TMX document's layer data replaced by the same ids in another encoding.
std::string reencoded_tmx(const std::string &tmx, const Encoding &encoding);
// The ids of the (first) layer of a TMX document that Tiled wrote, with its encoding.
std::vector<std::uint32_t> tmx_layer_ids(const std::string &tmx, std::string &encoding,
                                         std::string &compression);

} // namespace tiled_tests
