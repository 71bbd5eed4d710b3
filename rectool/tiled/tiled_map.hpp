// Maps of the Tiled editor as rectool reads and writes them: a TMX (XML) or TMJ (JSON)
// document, its tilesets (embedded, or external TSX/TSJ files), and the one tile layer that
// becomes a MAP file. Only what a map of 16 x 16 tiles needs is kept; everything else in the
// documents (objects, images, properties of others) is passed over.
//
// A map byte b is Tiled's global tile id b + 1 (Tiled's 0 is an empty cell); the map's width
// is the MAP file's x, tiles to a row. The readers here take bytes and do no I/O: the command
// reads the files, so that the fuzz target and the tests can hand them anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rectool::tiled {

inline constexpr int kTileSide = 16;
// Tiled keeps the flips and rotations of a cell in the top four bits of its global id.
inline constexpr std::uint32_t kGidFlagBits = 0xF0000000u;
// The tileset properties that carry what a TILE file holds beside its tiles. Tiled re-saves a
// tileset's tile count from its image's grid, so the real count travels as a property.
inline constexpr std::string_view kCountProperty = "tile-count";
inline constexpr std::string_view kTileXProperty = "tile-x";
inline constexpr std::string_view kTileYProperty = "tile-y";
// No map or tileset document that a 65535-cell map needs comes near this; a larger one is
// refused before it is parsed.
inline constexpr std::uint64_t kLargestDocument = 8u << 20;
// The largest map a MAP file holds, x * y.
inline constexpr std::uint64_t kLargestMap = 65535;

enum class Format { tmx, tmj };

struct Tileset {
  std::uint32_t first_gid = 0;
  std::string source; // an external tileset's file, as the map names it; empty when embedded
  std::string name;
  long long tile_width = 0, tile_height = 0;
  long long tile_count = -1; // as declared; -1 when the document gives none
  long long columns = -1;
  long long margin = 0, spacing = 0;
  std::string image; // as the tileset names it, from the tileset's own folder; empty: none
  long long image_width = -1, image_height = -1;
  bool tile_images = false; // a collection of single-tile images (not a sheet)
  std::optional<long long> real_count, tile_x, tile_y; // the properties above
};

struct Layer {
  std::string name;
  long long width = 0, height = 0;
  std::string encoding, compression; // "csv", "base64", ""; "zlib", "gzip", "zstd", ""
  std::string text;                  // the encoded data, as the document holds it
  std::vector<std::uint32_t> gids;   // data already given as numbers (TMJ arrays, TMX <tile>)
  bool given_as_numbers = false;
  bool has_chunks = false; // infinite maps keep their data in chunks
  bool has_data = false;
};

struct Map {
  Format format = Format::tmx;
  std::string orientation;
  bool infinite = false;
  long long width = 0, height = 0;
  long long tile_width = 0, tile_height = 0;
  std::vector<Tileset> tilesets; // as the document lists them
  std::vector<Layer> layers;     // every tile layer, groups' included, in document order
};

// The format of a document by its first character that is not white space.
std::optional<Format> format_of(std::string_view bytes);

// Parses a map document; false with a text that says what is wrong ("is not ...").
bool read_map(std::string_view bytes, Map &out, std::string &error);
// Parses an external tileset (TSX or TSJ) into `out`, keeping its first_gid and source.
bool read_tileset(std::string_view bytes, Tileset &out, std::string &error);

// The map's one finite orthogonal 16 x 16 layer, checked: the only tile layer, or the one
// named. nullptr with a text when the map cannot give one.
const Layer *chosen_layer(const Map &map, const std::string *name, std::string &error);

// A layer's cells, width * height global ids row by row, decoded from whichever encoding it
// holds; false with a text. Memory stays within the layer's declared size, which must be at
// most kLargestMap cells.
bool decode_layer(const Layer &layer, std::vector<std::uint32_t> &gids, std::string &error);

} // namespace rectool::tiled
