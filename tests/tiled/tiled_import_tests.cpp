// import-map on maps made by hand (several tilesets, empty cells, layers to choose) and on
// hostile ones, and import-tiles on tile sheets. No hostile file is ever handed to Tiled.
#include "png_files.hpp"
#include "tiled_support.hpp"

#include "rectool/palette_levels.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

using namespace tiled_tests;
using testing_support::file_exists;
using testing_support::le16;
using testing_support::read_file;
using testing_support::write_file;

// An indexed PNG in the built-in palette: `tiles` (256 bytes each) in cells `columns` to a
// row, `margin` pixels from the edge and `spacing` apart, with `padding` pixels more at the
// right and bottom.
std::string sheet_png(const std::string &tiles, int columns, int margin = 0, int spacing = 0,
                      int padding = 0) {
  // The rows are rounded up so that a part-filled last row still gets its place: 3 tiles in 2
  // columns give (3 + 1) / 2 = 2 rows.
  int count = static_cast<int>(tiles.size() / 256);
  int rows = (count + columns - 1) / columns;
  png_files::PngPlan plan;
  // Colour type 3 is PNG's palette form: a sample is an index into the palette, so tile bytes go
  // into the picture unchanged.
  plan.colour_type = 3;
  // The margin counts on both sides but spacing only between cells. With 3 tiles, 2 columns,
  // margin 1, spacing 2 and padding 5, the width is 2 + 32 + 2 + 5 = 41 pixels, and so is the
  // height.
  plan.width = 2 * margin + columns * 16 + (columns - 1) * spacing + padding;
  plan.height = 2 * margin + rows * 16 + (rows - 1) * spacing + padding;
  for (const rectool::Rgb8 &c : rectool::built_in_palette())
    plan.palette.push_back({c.r, c.g, c.b});
  // Index 0 stays wherever no tile is drawn: in the margin, the spacing, the padding and the
  // unused cells of the last row.
  plan.samples.assign(static_cast<std::size_t>(plan.width * plan.height), 0);
  for (int t = 0; t < count; ++t) {
    // The column is t % columns and the row t / columns, each a step of 16 + spacing. With 2
    // columns, margin 1 and spacing 2, tile 2 starts at x0 = 1 and y0 = 1 + 18 = 19.
    int x0 = margin + t % columns * (16 + spacing), y0 = margin + t / columns * (16 + spacing);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        plan.samples[static_cast<std::size_t>((y0 + y) * plan.width + x0 + x)] =
            static_cast<unsigned char>(tiles[static_cast<std::size_t>(t * 256 + y * 16 + x)]);
  }
  return png_files::encode(plan);
}

// Writes count and columns as given, without holding them against the image, so a row can claim
// 300 tiles over a sheet of four. The text in extra goes in just before the image element.
std::string tsx(const std::string &image, int count, int columns, const std::string &extra = "",
                int tile_side = 16) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tileset name=\"t\" tilewidth=\"" +
         std::to_string(tile_side) + "\" tileheight=\"" + std::to_string(tile_side) +
         "\" tilecount=\"" + std::to_string(count) + "\" columns=\"" + std::to_string(columns) +
         "\">" + extra + "<image source=\"" + image + "\"/></tileset>\n";
}

// The attributes replace the default as a whole, so a caller who passes its own must give the
// orientation and tile size again. The text in inner goes in as it stands, unescaped.
std::string tmx_with(const std::string &inner,
                     const std::string &attributes = "orientation=\"orthogonal\" width=\"3\" "
                                                     "height=\"2\" tilewidth=\"16\" "
                                                     "tileheight=\"16\" infinite=\"0\"") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" " + attributes + ">\n" +
         inner + "</map>\n";
}

// The size is only what the layer declares. It is tied neither to the map's own 3 x 2 nor to the
// number of cells in text, so a test can set them against each other.
std::string layer(const std::string &data_attributes, const std::string &text,
                  const std::string &size = "width=\"3\" height=\"2\"",
                  const std::string &name = "ground") {
  return " <layer name=\"" + name + "\" " + size + "><data " + data_attributes + ">" + text +
         "</data></layer>\n";
}

// Ids of this tileset start at 1: a cell with id n shows its tile n - 1, and id 0 is left for an
// empty cell.
const std::string kTileset = " <tileset firstgid=\"1\" source=\"a.tsx\"/>\n";

std::string csv_map(const std::string &cells) {
  return tmx_with(kTileset + layer("encoding=\"csv\"", cells));
}

// The folder every case starts from: a 4-tile set in a.tsx over a.png, and a 3 x 2 map of it.
struct Base {
  TempDir dir;
  // Kept as a member so that a test can compare the pixels of the written TILE file with those the
  // sheet was drawn from.
  std::string tiles = some_tiles(4, 7);
  // The files hang together by name: map.tmx points to a.tsx through kTileset, and a.tsx points to
  // a.png. A test that writes over one of them spoils or changes that link and keeps the others
  // sound.
  Base() {
    write_file(dir / "a.png", sheet_png(tiles, 4));
    write_file(dir / "a.tsx", tsx("a.png", 4, 4));
    write_file(dir / "map.tmx", csv_map("1,2,3,4,1,2"));
  }
};

// Runs the program inside the test's folder, so files are given by bare names and the messages
// show those same short names. Options in extra follow the three file names.
RunResult import(const TempDir &dir, std::vector<std::string> extra = {},
                 const std::string &map = "map.tmx") {
  std::vector<std::string> args{"import-map", map, "out.map", "out.til"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_rectool(args, dir.path());
}

TEST(ImportMap, ReadsTheBaseMap) {
  Base base;
  RunResult r = import(base.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "out.map: 3 x 2 map from layer \"ground\"\nout.til: 4 tiles\n");
  // The two sizes come first, then one byte a cell. Ids 1,2,3,4,1,2 less the first id 1 give
  // 0,1,2,3,0,1.
  EXPECT_EQ(read_file(base.dir / "out.map"),
            le16(3) + le16(2) + testing_support::bytes({0, 1, 2, 3, 0, 1}));
  // Three 16-bit numbers and one zero byte make a header of 7 bytes before the pixels, which is
  // why other tests read a TILE file from substr(7).
  EXPECT_EQ(read_file(base.dir / "out.til"),
            le16(16) + le16(16) + le16(4) + std::string(1, '\0') + base.tiles);
}

// Two tilesets listed out of order, one embedded over a sheet with a margin and spacing, one
// external as TSJ in a folder of its own; a gap between their first ids; empty cells.
TEST(ImportMap, SeveralTilesetsAreNumberedInOrderOfTheirFirstIds) {
  TempDir dir;
  std::string first = some_tiles(3, 11), second = some_tiles(2, 12);
  std::filesystem::create_directory(dir / "sets");
  // The tileset names its image as plain second.png, which exists only in sets. The import can
  // find it only by starting from the tileset's folder, not from the map's or the working one.
  write_file(dir / "sets/second.png", sheet_png(second, 1));
  write_file(dir / "sets/second.tsj",
             "{\"name\":\"second\",\"tilewidth\":16,\"tileheight\":16,\"tilecount\":2,"
             "\"columns\":1,\"image\":\"second.png\",\"imagewidth\":16,\"imageheight\":32}");
  // Three tiles in two columns leave a fourth cell with nothing in it, and the 5 pixels of padding
  // belong to no cell. The tileset's count of 3 keeps that fourth cell out of the result.
  write_file(dir / "first.png", sheet_png(first, 2, 1, 2, 5));
  std::string embedded = " <tileset firstgid=\"1\" name=\"first\" tilewidth=\"16\" "
                         "tileheight=\"16\" tilecount=\"3\" columns=\"2\" margin=\"1\" "
                         "spacing=\"2\"><image source=\"first.png\"/></tileset>\n";
  // Ids 1 to 3 belong to the first set and become tiles 0 to 2; ids 10 and 11 belong to the second
  // and follow as 3 and 4, though it is listed earlier. The unused ids 4 to 9 take up no tile
  // numbers.
  write_file(dir / "map.tmx", tmx_with(" <tileset firstgid=\"10\" source=\"sets/second.tsj\"/>\n" +
                                       embedded + layer("encoding=\"csv\"", "11,0,1,\n2,3,10")));
  // Tile 7 lies beyond the five tiles that come out, and is accepted: the value for empty cells is
  // not bound to the size of the set.
  RunResult r = import(dir, {"--empty", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("out.til: 5 tiles\n1 empty cell became tile 7\n"), std::string::npos)
      << r.out;
  // The cells 11,0,1,2,3,10 become 4,7,0,1,2,3, where the 7 is the empty cell and the line break
  // inside the CSV text counts for nothing.
  EXPECT_EQ(read_file(dir / "out.map"),
            le16(3) + le16(2) + testing_support::bytes({4, 7, 0, 1, 2, 3}));
  EXPECT_EQ(read_file(dir / "out.til").substr(7), first + second);
}

TEST(ImportMap, TakesTheNamedLayerAmongSeveralAndLayersInGroups) {
  Base base;
  // The first layer is tile 0 throughout, so a run that ignored --layer would write six zeros. The
  // wanted layer lies two groups deep, which also shows that groups are searched.
  write_file(base.dir / "map.tmx",
             tmx_with(kTileset + layer("encoding=\"csv\"", "1,1,1,1,1,1") +
                      " <group name=\"g\"><group>" +
                      layer("encoding=\"csv\"", "4,3,2,1,4,3", "width=\"3\" height=\"2\"", "top") +
                      "</group></group>\n"));
  RunResult r = import(base.dir, {"--layer", "top"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(base.dir / "out.map"),
            le16(3) + le16(2) + testing_support::bytes({3, 2, 1, 0, 3, 2}));
}

// A manifest's tiled row says "layer" and "empty" as import-map's options do.
TEST(ImportMap, AManifestRowTakesTheLayerAndTheEmptyTileAsTheOptionsDo) {
  Base base;
  write_file(base.dir / "map.tmx",
             tmx_with(kTileset + layer("encoding=\"csv\"", "1,1,1,1,1,1") +
                      layer("encoding=\"csv\"", "4,0,2,1,0,3", "width=\"3\" height=\"2\"", "top")));
  // This run must come first: it leaves out.map and out.til in the folder, and parts.json below
  // builds the expected record from them.
  ASSERT_EQ(import(base.dir, {"--layer", "top", "--empty", "3"}).status, 0);
  write_file(base.dir / "parts.json", R"({"kind": "map", "files": [
      {"kind": "map", "file": "out.map"}, {"kind": "tile", "file": "out.til"}]})");
  ASSERT_EQ(run_rectool({"build", "parts.json", "-o", "parts.rec"}, base.dir.path()).status, 0);
  write_file(base.dir / "tiled.json", R"({"kind": "map", "files": [
      {"kind": "tiled", "file": "map.tmx", "layer": "top", "empty": 3}]})");
  RunResult r = run_rectool({"build", "tiled.json", "-o", "tiled.rec"}, base.dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Whole records are compared, so both the cells and the tiles must agree. With 3 for empty
  // cells, 4,0,2,1,0,3 becomes 3,3,1,0,3,2 on either path.
  EXPECT_EQ(read_file(base.dir / "tiled.rec"), read_file(base.dir / "parts.rec"));

  // Here row is a piece of JSON for the manifest's file entry, and line is how the message goes on
  // after the manifest's name. It opens with the path of the field at fault: a layer the map lacks
  // is laid to the file, a bad value to its own field.
  struct Refused {
    std::string row;
    std::string line;
  };
  for (const Refused &c : {
           Refused{R"("layer": "sky")", "/files/0/file: map.tmx: has no tile layer named \"sky\""},
           Refused{R"("layer": "")", "/files/0/layer: is empty"},
           Refused{R"("empty": 256)", "/files/0/empty: "},
           Refused{R"("empty": "3")", "/files/0/empty: "},
       }) {
    SCOPED_TRACE(c.row);
    // The piece is set between a comma and the closing brace, so it must be a complete name and
    // value with no comma of its own at either end.
    write_file(base.dir / "bad.json",
               R"({"kind": "map", "files": [{"kind": "tiled", "file": "map.tmx", )" + c.row +
                   "}]}");
    RunResult bad = run_rectool({"build", "bad.json", "-o", "bad.rec"}, base.dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("rectool: bad.json: " + c.line), std::string::npos) << bad.err;
    EXPECT_FALSE(testing_support::file_exists(base.dir / "bad.rec"));
  }
}

// The layer as <tile gid> elements, the oldest form Tiled reads, and a TMJ map.
TEST(ImportMap, ReadsTileElementsAndJsonMaps) {
  Base base;
  std::string tiles;
  for (int gid : {2, 2, 3, 3, 4, 1})
    tiles += "<tile gid=\"" + std::to_string(gid) + "\"/>";
  // With no encoding attribute the cells are read from the tile elements. Ids 2,2,3,3,4,1 become
  // 1,1,2,2,3,0, and substr(4) below steps over the two 16-bit sizes.
  write_file(base.dir / "map.tmx", tmx_with(kTileset + layer("", tiles)));
  RunResult r = import(base.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(base.dir / "out.map").substr(4), testing_support::bytes({1, 1, 2, 2, 3, 0}));
  // The JSON map points to the XML tileset a.tsx, so the two forms are mixed on purpose. Its cells
  // are 32-bit ids packed with zstd and then written as base64, which the reader must undo in the
  // opposite order.
  write_file(base.dir / "map.tmj",
             "{\"orientation\":\"orthogonal\",\"width\":3,\"height\":2,\"tilewidth\":16,"
             "\"tileheight\":16,\"infinite\":false,\"tilesets\":[{\"firstgid\":1,\"source\":"
             "\"a.tsx\"}],\"layers\":[{\"type\":\"tilelayer\",\"name\":\"l\",\"width\":3,"
             "\"height\":2,\"encoding\":\"base64\",\"compression\":\"zstd\",\"data\":\"" +
                 base64(zstd_pack(le32_ids({4, 3, 2, 1, 1, 1}))) + "\"}]}");
  r = import(base.dir, {}, "map.tmj");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(base.dir / "out.map").substr(4), testing_support::bytes({3, 2, 1, 0, 0, 0}));
}

// No output may stand where an input is read: the map, a tileset, an image.
TEST(ImportMap, NeverWritesOverWhatItReads) {
  Base base;
  // Only the map is named on the command line. The tileset is known from the map and the image
  // from the tileset, so the clash can be seen only after following both references.
  for (const char *target : {"map.tmx", "a.tsx", "a.png"}) {
    SCOPED_TRACE(target);
    // Taken before the run, as the target is at risk from it. Comparing the bytes afterwards
    // catches a file that was emptied or rewritten before the refusal.
    std::string before = read_file(base.dir / target);
    // The input takes the place of the MAP output while out.til is free. The free one must not be
    // left behind either, or a refused run would leave half a result.
    RunResult r = run_rectool({"import-map", "map.tmx", target, "out.til"}, base.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
    EXPECT_EQ(read_file(base.dir / target), before);
    EXPECT_FALSE(file_exists(base.dir / "out.til"));
  }
  // With one name for both outputs, the second file written would replace the first, so the pair
  // is refused even though neither is an input.
  RunResult same = run_rectool({"import-map", "map.tmx", "x", "x"}, base.dir.path());
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("x: is named for both outputs"), std::string::npos) << same.err;
}

// ---- hostile maps -------------------------------------------------------------------------

std::string packed_map(const std::string &packed, const char *compression,
                       const std::string &size = "width=\"3\" height=\"2\"");

// One row of the test below. Its files are written over the Base folder, then made, if set,
// supplies the map, and import runs with extra and map; err must occur in the refusal. Rows may
// stop after err, as the later members have defaults.
struct Hostile {
  const char *name;
  std::map<std::string, std::string> files; // over the base folder
  std::string err;                          // part of the one line on standard error
  std::vector<std::string> extra = {};
  // A JSON row must set this to map.tmj. Otherwise the run would read the sound map.tmx that Base
  // wrote, succeed, and fail the test.
  std::string map = "map.tmx";
  // A map made only in the row's own test (a bomb takes a moment to pack).
  std::string (*made)() = nullptr;
};

// 256 MiB of cells packed into a 3 x 2 layer: far more than the memory bound below, which a
// decoder that unpacked it all would pass.
// (Made anew each time and let go at once: the test's own memory would count in the run's peak
// until the program starts.)
std::string bomb() {
  // This is 268435456 zero bytes, while a 3 x 2 layer needs 6 * 4 = 24. Equal bytes pack very
  // small, so the map file itself stays modest.
  return std::string(256u << 20, '\0');
}
// The flag of zlib_pack picks the wrapper: false goes with the name "zlib" here, true with "gzip"
// in the next function. Flag and name must agree, or the row would test damaged data and not a
// bomb.
std::string zlib_bomb() {
  return packed_map(zlib_pack(bomb(), false), "zlib");
}
std::string gzip_bomb() {
  return packed_map(zlib_pack(bomb(), true), "gzip");
}
// Its row asks only for the words "zstd data" in the message, where the other two bombs also ask
// for the layer's size.
std::string zstd_bomb() {
  return packed_map(zstd_pack(bomb()), "zstd");
}

// The default for size stands on the earlier declaration and may not be repeated here. The
// compression is only a label and is not held against the bytes, so a row can call plain text zlib
// or name a kind that rectool does not read.
std::string packed_map(const std::string &packed, const char *compression,
                       const std::string &size) {
  return tmx_with(kTileset +
                  layer(std::string("encoding=\"base64\" compression=\"") + compression + "\"",
                        base64(packed), size));
}

// Keeps the first half, rounded down. The stream still begins as a proper one and merely ends too
// early, which sets the "cut short" rows apart from the "damaged" row, whose bytes are wrong from
// the start.
std::string cut(const std::string &packed) {
  return packed.substr(0, packed.size() / 2);
}

// The layer in the middle is a good one, so the depth of the groups is the only ground for
// refusing the map. The opening and closing tags are gathered in one loop and so stay balanced.
std::string nested_groups(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<group>";
    close += "</group>";
  }
  return tmx_with(kTileset + open + layer("encoding=\"csv\"", "1,1,1,1,1,1") + close);
}

// A row with an empty file list leaves the base folder sound and puts the fault in the options or
// in made. The table is built before the tests run and stays in memory, so very large input
// belongs in made and not in files.
std::vector<Hostile> hostile_cases() {
  // Six ids of 4 bytes make 24 bytes. The row base64_short_of_cells keeps 22 of them, which is
  // five cells and 2 bytes over, hence "5 cells and a part".
  const std::string raw = le32_ids({1, 2, 3, 4, 1, 2});
  // Leaves out infinite so that the row of that name can append it; an attribute given twice would
  // make the XML malformed and bring another message.
  const std::string attrs = "orientation=\"orthogonal\" width=\"3\" height=\"2\" "
                            "tilewidth=\"16\" tileheight=\"16\"";
  // Several numbers sit just past a limit: 256 x 256 is 65536 cells against 65535, 4294967296 is
  // 2^32, and 2147483650 is id 2 with the top bit set, which Tiled uses for a flip. Some rows also
  // fix the order of checks. The 256 x 256 layer has one cell of text and the 300 tiles have an
  // image of four, yet the size and the count are what must be reported.
  return {
      {"malformed_xml", {{"map.tmx", "<map><layer name=\"x\"><data>"}}, "is not well-formed XML"},
      {"malformed_json",
       {{"map.tmj", "{\"width\": 3, \"layers\": ["}},
       "is not well-formed JSON",
       {},
       "map.tmj"},
      {"no_map_at_all", {{"map.tmx", "PK\x03\x04"}}, "is neither a TMX (XML) nor a TMJ"},
      {"infinite", {{"map.tmx", tmx_with(kTileset, attrs + " infinite=\"1\"")}}, "infinite map"},
      {"isometric",
       {{"map.tmx", tmx_with(kTileset, "orientation=\"isometric\" tilewidth=\"16\" "
                                       "tileheight=\"16\"")}},
       "orientation \"isometric\", not orthogonal"},
      {"tiles_of_32",
       {{"map.tmx", tmx_with(kTileset, "orientation=\"orthogonal\" tilewidth=\"32\" "
                                       "tileheight=\"32\"")}},
       "tiles of 32 x 32 pixels, not 16 x 16"},
      {"tileset_of_32", {{"a.tsx", tsx("a.png", 4, 4, "", 32)}}, "tiles of 32 x 32 pixels"},
      {"flipped",
       {{"map.tmx", csv_map("1,2,3,4,2147483650,1")}},
       "the cell at column 1, row 1 is flipped or rotated"},
      {"no_tileset_holds_it",
       {{"map.tmx", csv_map("1,2,3,4,99,1")}},
       "names tile id 99, which no tileset holds"},
      {"gid_beyond_32_bits",
       {{"map.tmx", csv_map("1,2,3,4,4294967296,1")}},
       "tile id 4294967296 does not fit in 32 bits"},
      {"fewer_cells", {{"map.tmx", csv_map("1,2,3,4,1")}}, "of 3 x 2 cells that holds 5 cells"},
      {"more_cells", {{"map.tmx", csv_map("1,2,3,4,1,2,3")}}, "with more cells than its 3 x 2"},
      {"not_a_number", {{"map.tmx", csv_map("1,2,x3,4,1,2")}}, "holds \"x3\", which is not"},
      {"larger_than_a_map_file",
       {{"map.tmx", tmx_with(kTileset + layer("encoding=\"csv\"", "1",
                                              "width=\"256\" "
                                              "height=\"256\""))}},
       "of 256 x 256 cells (a MAP file holds 1 to 65535)"},
      {"huge_declared_size",
       {{"map.tmx",
         packed_map(zlib_pack(raw, false), "zlib", "width=\"2000000000\" height=\"2000000000\"")}},
       "of 2000000000 x 2000000000 cells"},
      {"base64_cut",
       {{"map.tmx", tmx_with(kTileset + layer("encoding=\"base64\"", "AQAAAAIAAAAD"
                                                                     "AAAAB"))}},
       "base64 data is cut short"},
      {"base64_bad_character",
       {{"map.tmx", tmx_with(kTileset + layer("encoding=\"base64\"", "AQAA*AAA"))}},
       "holds a character base64 has not"},
      {"base64_short_of_cells",
       {{"map.tmx", tmx_with(kTileset + layer("encoding=\"base64\"", base64(raw.substr(0, 22))))}},
       "holds 5 cells and a part, not its 6"},
      {"zlib_cut",
       {{"map.tmx", packed_map(cut(zlib_pack(raw, false)), "zlib")}},
       "zlib data is cut short"},
      {"gzip_cut",
       {{"map.tmx", packed_map(cut(zlib_pack(raw, true)), "gzip")}},
       "gzip data is cut short"},
      {"zstd_cut",
       {{"map.tmx", packed_map(cut(zstd_pack(raw)), "zstd")}},
       "zstd data is cut short"},
      {"zlib_damaged",
       {{"map.tmx", packed_map("not zlib at all", "zlib")}},
       "zlib data is damaged"},
      {"zlib_bomb", {}, "zlib data unpacks to more than its 3 x 2 cells", {}, "map.tmx", zlib_bomb},
      {"gzip_bomb", {}, "gzip data unpacks to more than its 3 x 2 cells", {}, "map.tmx", gzip_bomb},
      {"zstd_bomb", {}, "zstd data", {}, "map.tmx", zstd_bomb},
      {"unknown_compression",
       {{"map.tmx", packed_map(raw, "lzma")}},
       "compressed as \"lzma\" (rectool reads zlib, gzip and zstd)"},
      {"unknown_encoding",
       {{"map.tmx", tmx_with(kTileset + layer("encoding=\"hex\"", "00"))}},
       "encoded as \"hex\""},
      {"chunks",
       {{"map.tmx", tmx_with(kTileset + layer("encoding=\"csv\"", "<chunk x=\"0\" y=\"0\" "
                                                                  "width=\"3\" height=\"2\">1,1,1,"
                                                                  "1,1,1</chunk>"))}},
       "kept in chunks"},
      {"more_than_255_tiles",
       {{"a.tsx", tsx("a.png", 300, 4)}},
       "hold 300 tiles, more than the 255 a TILE file holds"},
      {"image_holds_too_few",
       {{"a.tsx", tsx("a.png", 40, 4)}},
       "a.png: is 64 x 16 pixels, which hold 4 of the 40 tiles"},
      {"missing_image", {{"a.tsx", tsx("gone.png", 4, 4)}}, "gone.png: cannot be read"},
      {"no_image",
       {{"a.tsx", "<tileset name=\"t\" tilewidth=\"16\" tileheight=\"16\"/>"}},
       "names no image"},
      {"image_collection",
       {{"a.tsx", "<tileset name=\"t\" tilewidth=\"16\" tileheight=\"16\"><tile id=\"0\"><image "
                  "source=\"a.png\"/></tile></tileset>"}},
       "is a collection of single-tile images"},
      {"image_not_png", {{"a.png", "GIF89a"}}, "a.png: is not a PNG that can be read"},
      {"missing_tileset",
       {{"map.tmx", tmx_with(" <tileset firstgid=\"1\" source=\"gone.tsx\"/>\n" +
                             layer("encoding=\"csv\"", "1,1,1,1,1,1"))}},
       "gone.tsx: cannot be read"},
      {"tileset_outside_the_folder",
       {{"map.tmx", tmx_with(" <tileset firstgid=\"1\" source=\"../../../../../../../../etc/"
                             "passwd\"/>\n" +
                             layer("encoding=\"csv\"", "1,1,1,1,1,1"))}},
       "etc/passwd: is neither a TSX (XML) nor a TSJ (JSON) tileset"},
      {"tileset_a_device",
       {{"map.tmx", tmx_with(" <tileset firstgid=\"1\" source=\"/dev/zero\"/>\n" +
                             layer("encoding=\"csv\"", "1,1,1,1,1,1"))}},
       "/dev/zero: is not a regular file"},
      {"firstgid_zero",
       {{"map.tmx", tmx_with(" <tileset firstgid=\"0\" source=\"a.tsx\"/>\n" +
                             layer("encoding=\"csv\"", "1,1,1,1,1,1"))}},
       "firstgid is 0, not a global tile id"},
      {"two_layers_unnamed",
       {{"map.tmx",
         tmx_with(kTileset + layer("encoding=\"csv\"", "1,1,1,1,1,1") +
                  layer("encoding=\"csv\"", "1,1,1,1,1,1", "width=\"3\" height=\"2\"", "top"))}},
       "has 2 tile layers (\"ground\", \"top\"...): name one with --layer"},
      {"layer_not_there", {}, "has no tile layer named \"sky\"", {"--layer", "sky"}},
      {"no_layer", {{"map.tmx", tmx_with(kTileset)}}, "has no tile layer"},
      {"groups_too_deep", {{"map.tmx", nested_groups(100)}}, "nests its layer groups more than"},
      {"document_too_large", {{"map.tmx", std::string(9u << 20, ' ')}}, "larger than the 8388608"},
      {"json_data_of_another_kind",
       {{"map.tmj", "{\"orientation\":\"orthogonal\",\"tilewidth\":16,\"tileheight\":16,"
                    "\"layers\":[{\"type\":\"tilelayer\",\"name\":\"l\",\"width\":1,\"height\":1,"
                    "\"data\":{}}]}"}},
       "whose data is neither a list nor a text",
       {},
       "map.tmj"},
      {"json_cell_a_fraction",
       {{"map.tmj", "{\"orientation\":\"orthogonal\",\"tilewidth\":16,\"tileheight\":16,"
                    "\"layers\":[{\"type\":\"tilelayer\",\"name\":\"l\",\"width\":1,\"height\":1,"
                    "\"data\":[1.5]}]}"}},
       "with a cell that is not a whole number",
       {},
       "map.tmj"},
      {"json_width_a_text",
       {{"map.tmj", "{\"orientation\":\"orthogonal\",\"tilewidth\":\"16\"}"}},
       "has a field \"tilewidth\" that is not a whole number",
       {},
       "map.tmj"},
      {"empty_tile_out_of_range",
       {},
       "--empty: takes a whole number from 0 to 255",
       {"--empty", "256"}},
  };
}

// GoogleTest finds this through the namespace of Hostile when it prints a parameter. Without it
// the output would be a dump of the struct's raw bytes.
void PrintTo(const Hostile &row, std::ostream *out) {
  *out << row.name;
}

// Holds no state of its own and only ties the row type to TEST_P. The folder is made in the test
// body, so rows share no files.
class ImportMapHostile : public ::testing::TestWithParam<Hostile> {};

// The program is run for this once in a process, at the first call; the static keeps the figure
// for later rows. It is the baseline to which the memory bound adds its allowance.
long startup_rss_kib() {
  static const long kib = run_rectool({"--version"}, ".").peak_rss_kib;
  return kib;
}

// Lays the row over a fresh base folder, runs the import, and checks the refusal from all sides:
// status, message, missing outputs and memory. The allowance of 64 * 1024 KiB is 64 MiB, a quarter
// of what a bomb unpacks to, so a decoder that held the whole of it would go over.
TEST_P(ImportMapHostile, RefusedInOneLineWritingNothing) {
  const Hostile &row = GetParam();
  Base base;
  for (const auto &[name, bytes] : row.files)
    write_file(base.dir / name, bytes);
  // Comes after the files, so a made map replaces whatever stands under that name. The map text is
  // a temporary that is freed at the end of the statement, before the program is started.
  if (row.made)
    write_file(base.dir / row.map, row.made());
  // Read ahead of the run for the row whose tileset path climbs to this file: it may be opened as
  // a tileset and refused, but must be unchanged at the end.
  std::string passwd = read_file("/etc/passwd");
  RunResult r = import(base.dir, row.extra, row.map);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
  // Exactly one line break means one message: a second complaint or a trace after the first would
  // fail here.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // Base creates neither output name, so a file found here can only come from a run that wrote
  // before it had checked its input.
  EXPECT_FALSE(file_exists(base.dir / "out.map"));
  EXPECT_FALSE(file_exists(base.dir / "out.til"));
  // Bounded memory: a decompression bomb is stopped at the layer's size. The bound is over what
  // the program holds at its start, which a sanitizer build makes some hundred MiB.
  EXPECT_LT(r.peak_rss_kib, startup_rss_kib() + 64 * 1024);
  EXPECT_EQ(read_file("/etc/passwd"), passwd);
}

// The last argument names the tests, as in
// Rows/ImportMapHostile.RefusedInOneLineWritingNothing/zlib_bomb. GoogleTest wants such names
// unique and made of letters, digits and underscores, which a new row's name must keep to.
INSTANTIATE_TEST_SUITE_P(Rows, ImportMapHostile, ::testing::ValuesIn(hostile_cases()),
                         [](const ::testing::TestParamInfo<Hostile> &row) {
                           return std::string(row.param.name);
                         });

// A tileset outside the map's folder is read only as the user could read it anyway.
TEST(ImportMapAccess, ATilesetTheUserMayNotReadIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run as another user";
  Base base;
  std::filesystem::create_directory(base.dir / "maps");
  // The map lies one folder below its tileset and reaches it by "../a.tsx", so reading it means
  // leaving the map's folder.
  write_file(base.dir / "maps/map.tmx",
             tmx_with(" <tileset firstgid=\"1\" source=\"../a.tsx\"/>\n" +
                      layer("encoding=\"csv\"", "1,1,1,1,1,1")));
  // Mode 0600 keeps a.tsx for root, who made it, while 0777 on both folders lets the other user
  // enter and write. The refusal then comes from the tileset and not from a closed folder.
  chmod((base.dir / "a.tsx").c_str(), 0600);
  chmod(base.dir.path().c_str(), 0777);
  chmod((base.dir / "maps").c_str(), 0777);
  testing_support::RunOptions options;
  // The run is started directly because it needs a user id as well as a folder, and run_rectool is
  // given only arguments and a folder.
  options.cwd = base.dir / "maps";
  options.run_as_uid = 65534;
  RunResult r = testing_support::run(testing_support::tool_path("rectool"),
                                     {"import-map", "map.tmx", "out.map", "out.til"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("../a.tsx: cannot be read (Permission denied)"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(base.dir / "maps/out.map"));
  // As root, who may read it, the same map is taken.
  EXPECT_EQ(run_rectool({"import-map", "map.tmx", "out.map", "out.til"}, base.dir / "maps").status,
            0);
}

// ---- tile sheets --------------------------------------------------------------------------

// A TILE file drawn by png, then taken back: the same file but for the byte a record drops.
TEST(ImportTiles, ATileSetDrawnByPngComesBackByteForByte) {
  // The import is not told the count. It must still give back exactly that many tiles, so a cell
  // that png left without a tile must not return as one; the range goes from a single tile to the
  // most a TILE file holds.
  for (int count : {1, 15, 16, 20, 255}) {
    SCOPED_TRACE(count);
    TempDir dir;
    // The values -2 and 300 stand where an ordinary entry has 16 and 16. The file that comes back
    // must equal the first one, so whatever tile_file writes from them has to survive the trip
    // through the picture.
    MapEntry entry{0, 0, "", -2, 300, some_tiles(count, static_cast<std::uint32_t>(count))};
    write_file(dir / "set.til", tile_file(entry, 0));
    RunResult png =
        run_rectool({"png", "set.til", "--kind", "tile-input", "-o", "set.png"}, dir.path());
    ASSERT_EQ(png.status, 0) << png.err;
    RunResult back = run_rectool({"import-tiles", "set.png", "back.til"}, dir.path());
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "back.til: " + std::to_string(count) + " tiles, indexes kept\n");
    // The expected bytes come from the same call that made the input, so the header is compared
    // along with the pixels.
    EXPECT_EQ(read_file(dir / "back.til"), tile_file(entry, 0));
  }
}

TEST(ImportTiles, ASheetFromAnEditorGivesEveryCellRowByRow) {
  TempDir dir;
  std::string tiles = some_tiles(12, 5);
  // Twelve tiles in 4 columns make 3 full rows, a sheet of 64 x 48 pixels with no cell left over.
  write_file(dir / "sheet.png", sheet_png(tiles, 4));
  RunResult r = run_rectool({"import-tiles", "sheet.png", "out.til"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The '\0' is a single char and adds one zero byte. Written as the string "\0" it would count as
  // empty and the header would be a byte short.
  EXPECT_EQ(read_file(dir / "out.til"), le16(16) + le16(16) + le16(12) + '\0' + tiles);
  // --columns 3: the first three cells of each row.
  r = run_rectool({"import-tiles", "sheet.png", "three.til", "--columns", "3"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  // Tiles keep their numbers from the sheet's 4 columns, row * 4 + column. Taking columns 0 to 2
  // of three rows leaves out 3, 7 and 11.
  for (int t : {0, 1, 2, 4, 5, 6, 8, 9, 10})
    expected += tiles.substr(static_cast<std::size_t>(t) * 256, 256);
  EXPECT_EQ(read_file(dir / "three.til").substr(7), expected);
}

TEST(ImportTiles, RefusesSheetsThatHoldNoTileFile) {
  TempDir dir;
  // One tile with 4 pixels of padding gives 20 x 20, which does not divide into cells of 16.
  write_file(dir / "odd.png", sheet_png(some_tiles(1, 1), 1, 0, 0, 4));
  // Tiles in 17 columns fill 16 rows: 17 * 16 = 272 cells, which is over the limit of 255 although
  // the sheet is well formed.
  write_file(dir / "many.png", sheet_png(some_tiles(272, 1), 17));
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  // The upper bound in the --columns message is the sheet's own width in cells, so 18 is one too
  // many for 17. For the missing file only its name is looked for, not the wording.
  const Row rows[] = {
      {{"odd.png", "out.til"}, "odd.png: is 20 x 20 pixels, not a whole number of 16 x 16 cells"},
      {{"many.png", "out.til"}, "holds 272 cells of 16 x 16, more than the 255 tiles"},
      {{"many.png", "out.til", "--columns", "18"}, "--columns: takes a whole number from 1 to 17"},
      {{"none.png", "out.til"}, "none.png"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.err);
    std::vector<std::string> args{"import-tiles"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunResult r = run_rectool(args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "out.til"));
  }
  // The sheet refused above is taken once narrowed: 15 columns by 16 rows are 240 tiles. This must
  // stay after the loop, because it creates the out.til that the loop expects to be absent.
  RunResult fifteen =
      run_rectool({"import-tiles", "many.png", "out.til", "--columns", "15"}, dir.path());
  EXPECT_EQ(fifteen.status, 0) << fifteen.err;
  EXPECT_EQ(fifteen.out, "out.til: 240 tiles, indexes kept\n");
}

} // namespace

namespace {

// A loose MAP file drawn with a loose TILE file is the picture png draws of the entry mapbind
// makes of them; without its tiles it is refused.
TEST(LooseInputs, AMapFileIsDrawnWithItsTilesAsItsEntryIs) {
  TempDir dir;
  // The set has only four tiles and some of the cells name others, as the warning checked below
  // shows. Such cells bring a message, not a refusal, and the picture is still drawn.
  MapEntry entry{5, 3, some_cells(5, 3, 6), 16, 16, some_tiles(4, 9)};
  write_file(dir / "town.map", map_file(entry));
  write_file(dir / "town.til", tile_file(entry, 0));
  // The record is made from the same entry as the loose files, so the two pictures can differ only
  // by the way their input was read. It is the record's one entry, which png is asked for as 1.
  std::string record = make_record(dir, "maps.rec", {entry});
  ASSERT_EQ(run_rectool({"png", record, "1", "-o", "entry.png"}, dir.path()).status, 0);
  RunResult r = run_rectool(
      {"png", "town.map", "--kind", "map-input", "--tiles", "town.til", "-o", "loose.png"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("map bytes name a tile beyond the 4"), std::string::npos) << r.err;
  // The PNG files are compared byte for byte and not by their pixels, so both ways must also
  // encode the picture alike.
  EXPECT_EQ(read_file(dir / "loose.png"), read_file(dir / "entry.png"));
  // Leaves out --tiles alone of what the input needs: the MAP file is the one just drawn, so the
  // refusal can only be about the missing tiles.
  RunResult bare = run_rectool({"png", "town.map", "--kind", "map-input"}, dir.path());
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.err.find("a MAP file is drawn with its tiles: --tiles FILE.til"),
            std::string::npos)
      << bare.err;
}

} // namespace
