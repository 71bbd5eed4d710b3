// The documents are built through pugixml and nlohmann-json, which quote and escape what they
// hold; only the CSV text of the layer is made here.
#include "tiled_write.hpp"
#include "tiled_map.hpp"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

namespace rectool::tiled {

namespace {

// The version of the map format written, the oldest that holds everything used here.
constexpr const char *kFormatVersion = "1.8";

// pugixml hands a document over in pieces, so write appends; the text is complete only once save
// has returned.
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void *data, std::size_t size) override {
    text.append(static_cast<const char *>(data), size);
  }
};

// Turns a finished document into UTF-8 text, indented by one space a level. Both XML documents
// leave through here, so they share one layout.
std::string saved(const pugi::xml_document &doc) {
  StringWriter writer;
  doc.save(writer, " ", pugi::format_default, pugi::encoding_utf8);
  return writer.text;
}

// One row of the map a line, as Tiled writes CSV.
std::string csv_of(const MapOut &map) {
  // The leading line break puts the first row on a line of its own below the data tag.
  std::string text = "\n";
  const std::vector<std::uint8_t> &cells = *map.cells;
  // At most three digits and a comma a cell, a line break a row, and the leading one, so the text
  // is not reallocated as it grows.
  text.reserve(cells.size() * 4 + map.height + 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The addition is done in int, so byte 255 becomes id 256 and does not wrap to 0, which would
    // mean an empty cell.
    text += std::to_string(cells[i] + 1);
    // A comma follows every cell but the last, row ends included, because the whole layer is one
    // list.
    if (i + 1 < cells.size())
      text += ',';
    // The width must not be 0 when there are cells. With width 2, the cells 5, 0, 7, 255 give
    // "6,1," on the first line and "8,256" on the second.
    if ((i + 1) % static_cast<std::size_t>(map.width) == 0)
      text += '\n';
  }
  return text;
}

// The readers look these properties up by name and take the value as a whole number. The name is
// copied into a std::string because a string_view promises no terminating null, which pugixml
// needs; pugixml then copies the text, so the temporary may go.
void add_property(pugi::xml_node properties, std::string_view name, long long value) {
  pugi::xml_node property = properties.append_child("property");
  property.append_attribute("name") = std::string(name).c_str();
  property.append_attribute("type") = "int";
  property.append_attribute("value") = value;
}

// Fills everything of a tileset except where it stands: the caller makes the element and sets its
// version.
void fill_tileset(pugi::xml_node node, const TilesetOut &tileset) {
  node.append_attribute("name") = tileset.name.c_str();
  node.append_attribute("tilewidth") = kTileSide;
  node.append_attribute("tileheight") = kTileSide;
  // tilecount is the number of cells in the image's grid, not of tiles. A sheet of 16 columns and
  // 3 rows that holds 40 tiles says 48 here, and 40 travels in the property below.
  node.append_attribute("tilecount") = tileset.cells;
  node.append_attribute("columns") = tileset.columns;
  pugi::xml_node properties = node.append_child("properties");
  add_property(properties, kCountProperty, tileset.tile_count);
  add_property(properties, kTileXProperty, tileset.tile_x);
  add_property(properties, kTileYProperty, tileset.tile_y);
  pugi::xml_node image = node.append_child("image");
  image.append_attribute("source") = tileset.image.c_str();
  image.append_attribute("width") = tileset.image_width;
  image.append_attribute("height") = tileset.image_height;
}

// The declaration has to be appended before the root element, since nodes are saved in the order
// they were added.
pugi::xml_node declared(pugi::xml_document &doc) {
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  return declaration;
}

} // namespace

// The map names its tileset by file only, so tileset_file must be the name under which the caller
// stores the text of tsx_document.
std::string tmx_document(const MapOut &map, const std::string &tileset_file) {
  pugi::xml_document doc;
  declared(doc);
  pugi::xml_node root = doc.append_child("map");
  root.append_attribute("version") = kFormatVersion;
  root.append_attribute("orientation") = "orthogonal";
  root.append_attribute("renderorder") = "right-down";
  root.append_attribute("width") = map.width;
  root.append_attribute("height") = map.height;
  root.append_attribute("tilewidth") = kTileSide;
  root.append_attribute("tileheight") = kTileSide;
  root.append_attribute("infinite") = 0;
  // The next free layer id: the one layer below takes id 1.
  root.append_attribute("nextlayerid") = 2;
  root.append_attribute("nextobjectid") = 1;
  pugi::xml_node tileset = root.append_child("tileset");
  // A first id of 1 is what makes the cells' b + 1 right: byte 0 is id 1, the first tile of the
  // set. Changing either one alone would shift every tile.
  tileset.append_attribute("firstgid") = 1;
  tileset.append_attribute("source") = tileset_file.c_str();
  pugi::xml_node layer = root.append_child("layer");
  layer.append_attribute("id") = 1;
  layer.append_attribute("name") = map.layer_name.c_str();
  layer.append_attribute("width") = map.width;
  layer.append_attribute("height") = map.height;
  pugi::xml_node data = layer.append_child("data");
  data.append_attribute("encoding") = "csv";
  data.append_child(pugi::node_pcdata).set_value(csv_of(map).c_str());
  return saved(doc);
}

// Carries no firstgid, because that belongs to the map that uses the tileset.
std::string tsx_document(const TilesetOut &tileset) {
  pugi::xml_document doc;
  declared(doc);
  pugi::xml_node root = doc.append_child("tileset");
  root.append_attribute("version") = kFormatVersion;
  fill_tileset(root, tileset);
  return saved(doc);
}

// Holds the same map and tileset as the two XML documents, in one text. ordered_json keeps the
// keys in the order they are written here, so the same input gives the same bytes.
std::string tmj_document(const MapOut &map, const TilesetOut &tileset) {
  using Json = nlohmann::ordered_json;
  Json properties = Json::array();
  // The casts give the three pairs one type, which the braced list needs for the loop to compile.
  for (auto [name, value] : {std::pair{kCountProperty, tileset.tile_count},
                             std::pair{kTileXProperty, (long long)tileset.tile_x},
                             std::pair{kTileYProperty, (long long)tileset.tile_y}})
    properties.push_back({{"name", name}, {"type", "int"}, {"value", value}});
  // A flat list with no row breaks; a reader finds the rows from the layer's width.
  Json data = Json::array();
  for (std::uint8_t cell : *map.cells)
    data.push_back(cell + 1);
  Json layer = {{"data", std::move(data)},
                {"height", map.height},
                {"id", 1},
                {"name", map.layer_name},
                {"opacity", 1},
                {"type", "tilelayer"},
                {"visible", true},
                {"width", map.width},
                {"x", 0},
                {"y", 0}};
  Json set = {{"columns", tileset.columns},
              {"firstgid", 1},
              {"image", tileset.image},
              {"imageheight", tileset.image_height},
              {"imagewidth", tileset.image_width},
              {"margin", 0},
              {"name", tileset.name},
              {"properties", std::move(properties)},
              {"spacing", 0},
              {"tilecount", tileset.cells},
              {"tileheight", kTileSide},
              {"tilewidth", kTileSide}};
  // Json::array is spelled out for layers and tilesets, so that each stays a list though it holds
  // a single object.
  Json doc = {{"compressionlevel", -1},
              {"height", map.height},
              {"infinite", false},
              {"layers", Json::array({std::move(layer)})},
              {"nextlayerid", 2},
              {"nextobjectid", 1},
              {"orientation", "orthogonal"},
              {"renderorder", "right-down"},
              {"tileheight", kTileSide},
              {"tilesets", Json::array({std::move(set)})},
              {"tilewidth", kTileSide},
              {"type", "map"},
              {"version", kFormatVersion},
              {"width", map.width}};
  return doc.dump() + "\n";
}

} // namespace rectool::tiled
