// Maps to and from the Tiled editor, checked against Tiled itself where it is installed: every
// map rectool writes loads in Tiled and exports with the same cells, and a map Tiled re-saves
// comes back through import-map and mapbind as the same record entry, byte for byte.
#include "tiled_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace {

using namespace tiled_tests;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

constexpr const char *kNoTiled = "Tiled (Debian's tiled) is not installed: nothing to check "
                                 "rectool's maps against";

std::string signature() {
  return std::string("VELMORAK [MAP&TILE FILE]") + '\x1A';
}

std::string stem(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "map-%03d", number);
  return text;
}

// Entries that each try one thing: a small set, a set drawn on two rows (Tiled counts the grid,
// 32), map bytes past the set (drawn as marked cells), no tiles at all, odd head fields, and
// the largest map with 255 tiles.
std::vector<MapEntry> round_trip_entries() {
  std::vector<MapEntry> entries;
  entries.push_back({3, 2, some_cells(3, 2, 4), 16, 16, some_tiles(4, 1)});
  entries.push_back({5, 4, some_cells(5, 4, 20, 7), -3, 700, some_tiles(20, 2)});
  entries.push_back({8, 8, some_cells(8, 8, 40, 3), 16, 16, some_tiles(20, 3)});
  entries.push_back({4, 1, some_cells(4, 1, 3), 0, 0, ""});
  entries.push_back({255, 257, some_cells(255, 257, 255, 11), 16, 16, some_tiles(255, 4)});
  return entries;
}

// import-map of the map, then mapbind: the record holds exactly the entry.
void expect_same_entry(const TempDir &dir, const std::string &map, const MapEntry &entry) {
  SCOPED_TRACE(map);
  std::filesystem::remove(dir / "back.rec");
  RunResult r = run_rectool({"import-map", map, "back.map", "back.til"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult bind =
      testing_support::run(testing_support::tool_path("mapbind"),
                           {"-n", dir / "back.til", dir / "back.map", dir / "back.rec"});
  ASSERT_EQ(bind.status, 0) << bind.out;
  EXPECT_EQ(read_file(dir / "back.rec"), signature() + entry_bytes(entry));
}

// Tiled's CSV export gives each cell's tile number within its tileset: the map byte.
void expect_tiled_cells(const TempDir &dir, const std::string &map, const MapEntry &entry) {
  SCOPED_TRACE(map);
  RunResult r = run_tiled({"--export-map", "csv", map, dir / "cells.csv"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::stringstream csv(read_file(dir / "cells.csv"));
  std::string field, cells;
  while (csv >> std::ws && std::getline(csv, field, ',')) {
    std::stringstream line(field);
    int value = 0;
    while (line >> value)
      cells.push_back(static_cast<char>(value));
  }
  EXPECT_EQ(cells, entry.cells);
}

// One entry of the record a case: the record holds them all, as a designer's would.
class TiledRoundTrip : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TiledRoundTrip, TheEntryComesBackFromTiledByteForByte) {
  if (tiled_program().empty())
    GTEST_SKIP() << kNoTiled;
  TempDir dir;
  std::vector<MapEntry> entries = round_trip_entries();
  std::string record = make_record(dir, "maps.rec", entries);
  std::size_t i = GetParam();
  std::string number = std::to_string(i + 1), name = stem(static_cast<int>(i + 1));
  RunResult tmx = run_rectool({"tiled", record, number, "-o", "out"}, dir.path());
  ASSERT_EQ(tmx.status, 0) << tmx.err;
  RunResult tmj = run_rectool({"tiled", record, number, "-o", "json", "--json"}, dir.path());
  ASSERT_EQ(tmj.status, 0) << tmj.err;
  std::filesystem::create_directory(dir / "re");
  // Tiled is given whole paths: from a relative one it re-bases an embedded tileset's image
  // on the current folder instead of the map's (Tiled 1.8.2, maps read from JSON).
  std::string ours = dir / ("out/" + name + ".tmx"), ours_json = dir / ("json/" + name + ".tmj");
  expect_tiled_cells(dir, ours, entries[i]);
  expect_tiled_cells(dir, ours_json, entries[i]);
  // Re-saved by Tiled: with the tileset embedded (its count re-made from the image's grid),
  // with it left external, and as JSON.
  const std::vector<std::vector<std::string>> saves = {
      {"--embed-tilesets", "--export-map", "tmx", ours, dir / ("re/" + name + "-embedded.tmx")},
      {"--export-map", "tmx", ours, dir / ("re/" + name + "-external.tmx")},
      {"--export-map", "json", ours, dir / ("re/" + name + ".tmj")},
      {"--export-map", "tmx", ours_json, dir / ("re/" + name + "-from-json.tmx")},
  };
  for (const auto &save : saves) {
    RunResult r = run_tiled(save, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    expect_same_entry(dir, save.back(), entries[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, TiledRoundTrip,
                         ::testing::Range<std::size_t>(0, round_trip_entries().size()));

TEST(TiledOwnMaps, RectoolReadsItsOwnMapsWithoutTiled) {
  TempDir dir;
  std::vector<MapEntry> entries = round_trip_entries();
  std::string record = make_record(dir, "maps.rec", entries);
  ASSERT_EQ(run_rectool({"tiled", record, "-o", "out"}, dir.path()).status, 0);
  ASSERT_EQ(run_rectool({"tiled", record, "-o", "json", "--json"}, dir.path()).status, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    expect_same_entry(dir, "out/" + stem(static_cast<int>(i + 1)) + ".tmx", entries[i]);
    expect_same_entry(dir, "json/" + stem(static_cast<int>(i + 1)) + ".tmj", entries[i]);
  }
}

TEST(TiledExport, OneEntryAndItsFilesOnly) {
  TempDir dir;
  std::vector<MapEntry> entries = round_trip_entries();
  entries.resize(3);
  std::string record = make_record(dir, "maps.rec", entries);
  RunResult r = run_rectool({"tiled", record, "2", "-o", "out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "out/map-002.tmx: 5 x 4 map, 20 tiles\n");
  std::set<std::string> names;
  for (const auto &f : std::filesystem::directory_iterator(dir / "out"))
    names.insert(f.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"map-002.tmx", "map-002.tsx", "map-002-tiles.png"}));
}

TEST(TiledExport, RefusesWhatItCannotWrite) {
  TempDir dir;
  std::string record =
      make_record(dir, "maps.rec",
                  {{3, 2, some_cells(3, 2, 4), 16, 16, some_tiles(4, 1)}, {0, 5, "", 16, 16, ""}});
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{"tiled", record, "3"}, "holds no entry 3 (2 entries)"},
      {{"tiled", record, "two"}, "map entries are picked by number, not \"two\""},
      {{"tiled", record, "2"}, "entry 2: the map is 0 x 5 cells"},
      {{"tiled", dir / "maps.rec-0.map"}, "is not a map record"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.err);
    RunResult r = run_rectool(row.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
  }
  // A map the designer has changed is never replaced without --force.
  ASSERT_EQ(run_rectool({"tiled", record, "1", "-o", "out"}, dir.path()).status, 0);
  write_file(dir / "out/map-001.tmx", "edited in Tiled");
  RunResult again = run_rectool({"tiled", record, "1", "-o", "out"}, dir.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(read_file(dir / "out/map-001.tmx"), "edited in Tiled");
  EXPECT_EQ(run_rectool({"tiled", record, "1", "-o", "out", "--force"}, dir.path()).status, 0);
  EXPECT_NE(read_file(dir / "out/map-001.tmx"), "edited in Tiled");
}

// A map in each layer encoding Tiled writes: rectool reads our own rendering of it, and
// Tiled, given it, re-saves it in the same encoding, which rectool reads back too.
TEST(TiledEncodings, EveryLayerEncodingImportsToTheSameBytes) {
  TempDir dir;
  MapEntry entry{5, 4, some_cells(5, 4, 20, 7), 9, 8, some_tiles(20, 2)};
  std::string record = make_record(dir, "maps.rec", {entry});
  ASSERT_EQ(run_rectool({"tiled", record, "-o", "."}, dir.path()).status, 0);
  std::string tmx = read_file(dir / "map-001.tmx");
  bool with_tiled = !tiled_program().empty();
  for (const Encoding &encoding : kEncodings) {
    SCOPED_TRACE(encoding.name);
    std::string ours = std::string("ours-") + encoding.name + ".tmx";
    write_file(dir / ours, reencoded_tmx(tmx, encoding));
    expect_same_entry(dir, ours, entry);
    if (!with_tiled)
      continue;
    std::string saved = dir / (std::string("tiled-") + encoding.name + ".tmx");
    RunResult r = run_tiled({"--export-map", "tmx", dir / ours, saved}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string how, compression;
    tmx_layer_ids(read_file(saved), how, compression);
    EXPECT_EQ(how, encoding.encoding);
    EXPECT_EQ(compression, encoding.compression);
    expect_same_entry(dir, saved, entry);
    std::string json = dir / (std::string("tiled-") + encoding.name + ".tmj");
    ASSERT_EQ(run_tiled({"--export-map", "json", dir / ours, json}, dir.path()).status, 0);
    expect_same_entry(dir, json, entry);
  }
  if (!with_tiled)
    GTEST_SKIP() << kNoTiled << " (rectool's own renderings were read)";
}

} // namespace

namespace {

// A manifest row of kind "tiled" gives a whole map entry, beside MAP and TILE rows: the record
// built is the one mapbind made of the same entries.
TEST(TiledBuild, AManifestRowNamesATiledMapForAWholeEntry) {
  TempDir dir;
  std::vector<MapEntry> entries = round_trip_entries();
  entries.resize(3);
  std::string record = make_record(dir, "maps.rec", entries);
  ASSERT_EQ(run_rectool({"tiled", record, "-o", "maps"}, dir.path()).status, 0);
  ASSERT_EQ(run_rectool({"tiled", record, "3", "-o", "json", "--json"}, dir.path()).status, 0);
  ASSERT_EQ(run_rectool({"extract", record, "-o", "parts"}, dir.path()).status, 0);
  write_file(dir / "manifest.json",
             R"({"kind": "map", "files": [
                 {"kind": "tiled", "file": "maps/map-001.tmx"},
                 {"kind": "map", "file": "parts/map-002.map"},
                 {"kind": "tile", "file": "parts/map-002.tile"},
                 {"kind": "tiled", "file": "json/map-003.tmj", "dither": "none"}]})");
  RunResult r = run_rectool({"build", "manifest.json", "-o", "built.rec"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "built.rec"), read_file(record));

  // A broken map is refused at its row, and nothing is written.
  write_file(dir / "maps/broken.tmx", "<map orientation=\"orthogonal\"");
  write_file(dir / "bad.json",
             R"({"kind": "map", "files": [{"kind": "tiled", "file": "maps/broken.tmx"}]})");
  r = run_rectool({"build", "bad.json", "-o", "bad.rec"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/files/0/file: maps/broken.tmx: is not well-formed XML"), std::string::npos)
      << r.err;
  EXPECT_FALSE(testing_support::file_exists(dir / "bad.rec"));
}

} // namespace
