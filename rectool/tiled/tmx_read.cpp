// TMX and TSX documents through pugixml.
#include "tiled_map.hpp"
#include "tiled_text.hpp"

#include <pugixml.hpp>

namespace rectool::tiled {

namespace {

// Groups nest; a document that nests them deeper than any map needs is refused rather than
// walked on the stack.
constexpr int kDeepestGroup = 64;

// load_buffer copies the bytes, so doc does not depend on them afterwards. The encoding is given
// as UTF-8 rather than detected from the input.
bool parse_xml(std::string_view bytes, pugi::xml_document &doc, std::string &error) {
  pugi::xml_parse_result result =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  if (result)
    return true;
  // The offset says where the parser stopped, so a user can find the place in the file.
  error = "is not well-formed XML (" + std::string(result.description()) + " at byte " +
          std::to_string(result.offset) + ")";
  return false;
}

// A whole-number attribute; `fallback` where it is missing. false when it is not a number.
bool number_attribute(const pugi::xml_node &node, const char *name, long long fallback,
                      long long &out, std::string &error) {
  // A missing attribute comes back as an empty handle, which tests false; this keeps "not given"
  // apart from "given, but wrong". A layer with width="abc" ends in: has <layer width="abc">,
  // which is not a whole number.
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) {
    out = fallback;
    return true;
  }
  if (parse_number(attribute.value(), out))
    return true;
  error = "has <" + std::string(node.name()) + " " + name + "=\"" + clipped(attribute.value()) +
          "\">, which is not a whole number";
  return false;
}

// A tileset without a properties element needs no test: child gives an empty node, and its list of
// children is empty. Names that property_slot does not know are skipped, and the last of two equal
// names wins.
bool read_properties(const pugi::xml_node &node, Tileset &out, std::string &error) {
  for (pugi::xml_node property : node.child("properties").children("property")) {
    // The view points into the document's own text, which outlives this loop.
    std::string_view name = property.attribute("name").value();
    std::optional<long long> *slot = property_slot(out, name);
    if (!slot)
      continue;
    long long value = 0;
    if (!parse_number(property.attribute("value").value(), value)) {
      error = "has a property " + std::string(name) + " that is not a whole number";
      return false;
    }
    *slot = value;
  }
  return true;
}

// Used for embedded tilesets and for the root of a TSX document alike, so it leaves first_gid and
// source to the caller.
bool read_tileset_element(const pugi::xml_node &node, Tileset &out, std::string &error) {
  out.name = node.attribute("name").value();
  // A tile count or column count of -1 means that the element does not give one.
  if (!number_attribute(node, "tilewidth", 0, out.tile_width, error) ||
      !number_attribute(node, "tileheight", 0, out.tile_height, error) ||
      !number_attribute(node, "tilecount", -1, out.tile_count, error) ||
      !number_attribute(node, "columns", -1, out.columns, error) ||
      !number_attribute(node, "margin", 0, out.margin, error) ||
      !number_attribute(node, "spacing", 0, out.spacing, error) ||
      !read_properties(node, out, error))
    return false;
  // The picture's size stands on the image element here, not on the tileset. Without that element
  // the image name stays empty and both sizes stay -1.
  if (pugi::xml_node image = node.child("image")) {
    out.image = image.attribute("source").value();
    if (!number_attribute(image, "width", -1, out.image_width, error) ||
        !number_attribute(image, "height", -1, out.image_height, error))
      return false;
  }
  // An image inside a tile element marks a collection of pictures; the one read above is the sheet
  // of the whole set.
  for (pugi::xml_node tile : node.children("tile"))
    if (tile.child("image"))
      out.tile_images = true;
  return true;
}

bool read_map_tileset(const pugi::xml_node &node, Tileset &out, std::string &error) {
  long long first = 0;
  if (!number_attribute(node, "firstgid", 0, first, error))
    return false;
  // The fallback 0 makes a missing firstgid fail here as well, and the upper bound lets the value
  // go into 32 bits unchanged.
  if (first < 1 || first > kLargestGid) {
    error = "has a tileset whose firstgid is " + std::string(node.attribute("firstgid").value()) +
            ", not a global tile id";
    return false;
  }
  out.first_gid = static_cast<std::uint32_t>(first);
  out.source = node.attribute("source").value();
  // An external tileset is complete with its id and file name; its sizes and properties come later
  // from read_tsx or read_tsj.
  return !out.source.empty() || read_tileset_element(node, out, error);
}

// Encoding and compression stand on the data element, so they are read only once it is known to
// exist. A layer without one succeeds with has_data false.
bool read_layer(const pugi::xml_node &node, Layer &out, std::string &error) {
  out.name = node.attribute("name").value();
  if (!number_attribute(node, "width", 0, out.width, error) ||
      !number_attribute(node, "height", 0, out.height, error))
    return false;
  pugi::xml_node data = node.child("data");
  if (!data)
    return true;
  out.has_data = true;
  out.encoding = data.attribute("encoding").value();
  out.compression = data.attribute("compression").value();
  out.has_chunks = static_cast<bool>(data.child("chunk"));
  // With an encoding, the text is kept just as it stands, line breaks and all; decoding is left to
  // decode_layer. Only without one do the tile elements below count.
  if (!out.encoding.empty()) {
    out.text = data.child_value();
    return true;
  }
  // Data with no encoding: one <tile gid="..."/> a cell.
  out.given_as_numbers = true;
  for (pugi::xml_node tile : data.children("tile")) {
    // Bounds the memory: 65535 cells are the most a map may have, so reading stops once 65536 are
    // held, and the surplus one shows that the layer is too long.
    if (out.gids.size() >= kLargestMap + 1)
      break; // already more than any layer may hold: decode_layer says so
    long long gid = 0;
    // A tile element without a gid is an empty cell, id 0. It is still stored, since skipping it
    // would move every later cell one place forward.
    if (!number_attribute(tile, "gid", 0, gid, error))
      return false;
    if (!store_gid(gid, out.gids, error))
      return false;
  }
  return true;
}

// Layers inside groups land in the same list as those outside. The depth is 0 at the map element
// and grows by one a group, so 64 nested groups pass and the 65th is refused.
bool read_layers(const pugi::xml_node &parent, int depth, std::vector<Layer> &out,
                 std::string &error) {
  if (depth > kDeepestGroup) {
    error = "nests its layer groups more than " + std::to_string(kDeepestGroup) + " deep";
    return false;
  }
  // Goes through all children once, not first the layers and then the groups, because two passes
  // would lose the document order. Elements of other names are passed over.
  for (pugi::xml_node node : parent.children()) {
    std::string_view name = node.name();
    if (name == "layer") {
      out.emplace_back();
      if (!read_layer(node, out.back(), error))
        return false;
    } else if (name == "group" && !read_layers(node, depth + 1, out, error)) {
      return false;
    }
  }
  return true;
}

} // namespace

// Adds to the lists in out without clearing them, so it expects a fresh Map and may leave it
// partly filled after false.
bool read_tmx(std::string_view bytes, Map &out, std::string &error) {
  pugi::xml_document doc;
  if (!parse_xml(bytes, doc, error))
    return false;
  pugi::xml_node map = doc.child("map");
  if (!map) {
    error = "holds no <map> element (not a TMX map)";
    return false;
  }
  out.format = Format::tmx;
  out.orientation = map.attribute("orientation").value();
  long long infinite = 0;
  // A missing size becomes 0 instead of an error, so being well read does not mean that the map is
  // usable.
  if (!number_attribute(map, "width", 0, out.width, error) ||
      !number_attribute(map, "height", 0, out.height, error) ||
      !number_attribute(map, "tilewidth", 0, out.tile_width, error) ||
      !number_attribute(map, "tileheight", 0, out.tile_height, error) ||
      !number_attribute(map, "infinite", 0, infinite, error))
    return false;
  // The XML form writes this flag as a number: 0 or no attribute is finite, and another whole
  // number is infinite.
  out.infinite = infinite != 0;
  for (pugi::xml_node node : map.children("tileset")) {
    out.tilesets.emplace_back();
    if (!read_map_tileset(node, out.tilesets.back(), error))
      return false;
  }
  return read_layers(map, 0, out.layers, error);
}

bool read_tsx(std::string_view bytes, Tileset &out, std::string &error) {
  pugi::xml_document doc;
  if (!parse_xml(bytes, doc, error))
    return false;
  // Looks only at the top level, so a TMX map with a tileset embedded in it is refused and not
  // read as a TSX file.
  pugi::xml_node node = doc.child("tileset");
  if (!node) {
    error = "holds no <tileset> element (not a TSX tileset)";
    return false;
  }
  return read_tileset_element(node, out, error);
}

} // namespace rectool::tiled
