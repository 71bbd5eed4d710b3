// TMJ and TSJ documents through nlohmann-json. The documents are parsed without exceptions,
// and every field is looked at for its type before it is read.
#include "tiled_map.hpp"
#include "tiled_text.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace rectool::tiled {

namespace {

using Json = nlohmann::json;

// Bounds the recursion of read_layers, so that a hostile or broken document cannot use up the
// stack.
constexpr int kDeepestGroup = 64;

// On success doc is an object, which the functions below build on when they look up fields.
bool parse_json(std::string_view bytes, Json &doc, std::string &error) {
  // The last argument turns exceptions off: a syntax error gives a discarded value instead, tested
  // on the next line. The null is the unused parser callback.
  doc = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (doc.is_discarded()) {
    error = "is not well-formed JSON";
    return false;
  }
  if (!doc.is_object()) {
    error = "is JSON, but not an object";
    return false;
  }
  return true;
}

// A whole number held as a JSON integer (or as a float with no fraction, as some editors
// write); false where it is anything else.
bool as_number(const Json &value, long long &out) {
  // Unsigned values come first because is_number_integer is true for them too. The parser stores
  // every integer without a minus sign as unsigned, and one above 9223372036854775807 would not
  // fit in out.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
      return false;
    out = static_cast<long long>(v);
    return true;
  }
  // What is left here is signed and fits as it is.
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  if (value.is_number_float()) {
    double v = value.get<double>();
    // The range is tested before the cast, since casting a double that long long cannot hold is
    // undefined; the negated form also refuses NaN. Within 9e15 a double holds whole numbers
    // exactly. So 16.0 gives 16, while 16.5 is cut to 16, differs from itself and is refused.
    if (!(v >= -9e15 && v <= 9e15) || v != static_cast<double>(static_cast<long long>(v)))
      return false;
    out = static_cast<long long>(v);
    return true;
  }
  return false;
}

// Only a missing key takes the fallback. A key that is there with a null, a text or a fraction is
// an error, so a damaged size is not mistaken for one left out.
bool number_field(const Json &object, const char *key, long long fallback, long long &out,
                  std::string &error) {
  auto it = object.find(key);
  if (it == object.end()) {
    out = fallback;
    return true;
  }
  if (as_number(*it, out))
    return true;
  error = "has a field \"" + std::string(key) + "\" that is not a whole number";
  return false;
}

// A missing field and one of another type both give an empty text, so callers cannot tell the two
// apart and no error arises here.
std::string text_field(const Json &object, const char *key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Entries that are not objects, and names that property_slot does not know, are passed over. If a
// known name comes twice, the later value stays.
bool read_properties(const Json &object, Tileset &out, std::string &error) {
  auto it = object.find("properties");
  if (it == object.end() || !it->is_array())
    return true;
  for (const Json &property : *it) {
    if (!property.is_object())
      continue;
    std::string name = text_field(property, "name");
    std::optional<long long> *slot = property_slot(out, name);
    if (!slot)
      continue;
    long long value = 0;
    auto v = property.find("value");
    // Once the name is a known one, a missing value is as much an error as a wrong one.
    if (v == property.end() || !as_number(*v, value)) {
      error = "has a property " + name + " that is not a whole number";
      return false;
    }
    *slot = value;
  }
  return true;
}

// Leaves first_gid and source alone, which lets read_tsj fill a tileset that a map has already
// placed.
bool read_tileset_object(const Json &object, Tileset &out, std::string &error) {
  out.name = text_field(object, "name");
  out.image = text_field(object, "image");
  // The chain stops at the first failure, so error tells of that field. The fallback -1 marks a
  // value the document does not declare; margin and spacing default to 0, which is a real value
  // for them.
  if (!number_field(object, "tilewidth", 0, out.tile_width, error) ||
      !number_field(object, "tileheight", 0, out.tile_height, error) ||
      !number_field(object, "tilecount", -1, out.tile_count, error) ||
      !number_field(object, "columns", -1, out.columns, error) ||
      !number_field(object, "margin", 0, out.margin, error) ||
      !number_field(object, "spacing", 0, out.spacing, error) ||
      !number_field(object, "imagewidth", -1, out.image_width, error) ||
      !number_field(object, "imageheight", -1, out.image_height, error) ||
      !read_properties(object, out, error))
    return false;
  // One tile with an image of its own is enough to mark the set as a collection.
  auto tiles = object.find("tiles");
  if (tiles != object.end() && tiles->is_array())
    for (const Json &tile : *tiles)
      if (tile.is_object() && tile.contains("image"))
        out.tile_images = true;
  return true;
}

bool read_map_tileset(const Json &object, Tileset &out, std::string &error) {
  if (!object.is_object()) {
    error = "has a tileset that is not a JSON object";
    return false;
  }
  long long first = 0;
  if (!number_field(object, "firstgid", 0, first, error))
    return false;
  // A missing firstgid arrives as 0 and is refused here too. The test also makes the cast to 32
  // bits below lossless.
  if (first < 1 || first > kLargestGid) {
    error = "has a tileset whose firstgid is " + std::to_string(first) + ", not a global tile id";
    return false;
  }
  out.first_gid = static_cast<std::uint32_t>(first);
  out.source = text_field(object, "source");
  // With a source, the other fields keep their defaults, because the tileset's own document gives
  // them. Without one, the tileset is embedded and is read from this same object.
  return !out.source.empty() || read_tileset_object(object, out, error);
}

bool read_data(const Json &data, Layer &out, std::string &error) {
  out.has_data = true;
  if (data.is_string()) {
    out.text = data.get<std::string>();
    return true;
  }
  if (!data.is_array()) {
    error = "has a layer \"" + clipped(out.name) + "\" whose data is neither a list nor a text";
    return false;
  }
  out.given_as_numbers = true;
  for (const Json &cell : data) {
    // Bounds the memory: a list of 100000 cells stops at 65536 ids, one more than a map may have,
    // which is enough to show that it is too long. Cells after that are not looked at.
    if (out.gids.size() >= kLargestMap + 1)
      break; // more than any layer may hold: decode_layer says so
    long long gid = 0;
    if (!as_number(cell, gid)) {
      error = "has a layer \"" + clipped(out.name) + "\" with a cell that is not a whole number";
      return false;
    }
    if (!store_gid(gid, out.gids, error))
      return false;
  }
  return true;
}

// A layer without data is no error here; has_data stays false and tells the later steps.
bool read_layer(const Json &object, Layer &out, std::string &error) {
  out.name = text_field(object, "name");
  out.encoding = text_field(object, "encoding");
  out.compression = text_field(object, "compression");
  if (!number_field(object, "width", 0, out.width, error) ||
      !number_field(object, "height", 0, out.height, error))
    return false;
  out.has_chunks = object.contains("chunks");
  auto data = object.find("data");
  if (data != object.end() && !read_data(*data, out, error))
    return false;
  // TMJ gives CSV data as a list of numbers; an encoding of "csv" says only that.
  if (out.given_as_numbers && out.encoding == "csv")
    out.encoding.clear();
  return true;
}

// Walks the groups depth first and appends to one list, so the layers keep document order however
// they are nested. The root is depth 0: 64 groups inside each other pass, and a 65th is refused
// even if it is empty.
bool read_layers(const Json &parent, int depth, std::vector<Layer> &out, std::string &error) {
  if (depth > kDeepestGroup) {
    error = "nests its layer groups more than " + std::to_string(kDeepestGroup) + " deep";
    return false;
  }
  auto layers = parent.find("layers");
  if (layers == parent.end() || !layers->is_array())
    return true;
  for (const Json &layer : *layers) {
    if (!layer.is_object())
      continue;
    std::string type = text_field(layer, "type");
    if (type == "tilelayer") {
      // The layer is added first and filled in place. The reference stays good because read_layer
      // does not touch the list; after a failure a half-filled layer remains in it.
      out.emplace_back();
      if (!read_layer(layer, out.back(), error))
        return false;
    } else if (type == "group" && !read_layers(layer, depth + 1, out, error)) {
      return false;
    }
  }
  return true;
}

} // namespace

// Appends to the tilesets and layers of out without clearing them, so out should be a fresh Map.
// After false it may be partly filled.
bool read_tmj(std::string_view bytes, Map &out, std::string &error) {
  Json doc;
  if (!parse_json(bytes, doc, error))
    return false;
  out.format = Format::tmj;
  out.orientation = text_field(doc, "orientation");
  auto infinite = doc.find("infinite");
  // Only the JSON value true counts; a missing field or one of another type reads as a finite map.
  out.infinite = infinite != doc.end() && infinite->is_boolean() && infinite->get<bool>();
  if (!number_field(doc, "width", 0, out.width, error) ||
      !number_field(doc, "height", 0, out.height, error) ||
      !number_field(doc, "tilewidth", 0, out.tile_width, error) ||
      !number_field(doc, "tileheight", 0, out.tile_height, error))
    return false;
  auto tilesets = doc.find("tilesets");
  if (tilesets != doc.end() && tilesets->is_array())
    for (const Json &tileset : *tilesets) {
      out.tilesets.emplace_back();
      if (!read_map_tileset(tileset, out.tilesets.back(), error))
        return false;
    }
  return read_layers(doc, 0, out.layers, error);
}

// Sets neither first_gid nor source, so those the map gave stay as they were.
bool read_tsj(std::string_view bytes, Tileset &out, std::string &error) {
  Json doc;
  return parse_json(bytes, doc, error) && read_tileset_object(doc, out, error);
}

} // namespace rectool::tiled
