// What import-map shares with the tests.
#pragma once

#include "picture_import.hpp"
#include "record_reader.hpp"
#include "tile_sheet.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rectool::tiled {

// A path that a document names (a tileset, an image) as rectool opens it: beside `file`, the
// document that names it, unless it is absolute. Nothing is written there; it is read only
// as the user could read it anyway.
std::string path_beside(const std::string &file, const std::string &relative);

// What import-map reads a Tiled map by, and what it makes of it.
struct MapImport {
  ImportSettings settings;
  const std::string *layer_name = nullptr; // the only tile layer where null
  int empty_tile = 0;
  // Every file read (the map, its tilesets and images, the palette's record), held open so that
  // no output may replace one.
  std::vector<std::unique_ptr<RecordFile>> inputs;

  std::string layer;
  long long width = 0, height = 0;
  std::vector<std::uint8_t> cells; // the MAP file's bytes behind its head
  long long empty_cells = 0;
  TileData tiles;
};

// Reads the map, its layer, tilesets and images; false after one line.
bool import_map(const std::string &path, MapImport &job);

} // namespace rectool::tiled
