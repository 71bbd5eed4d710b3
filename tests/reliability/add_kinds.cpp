/*
 * Ties each way of adding to a record file to the functions that build the starting record, write
 * the input, work out the expected entry and read the stored entries back. A test picks a row,
 * calls prepare to create REC in its folder, then make_add, whose arguments serve both run_add and
 * expected_entry. The steps share nothing but that folder, so expected_entry needs the input files
 * still in place. Argument lists start with the option and end with the record file, which puts
 * the inputs from args[1] on. Input names carry the seed, so adds in one folder need different
 * seeds to keep their files apart.
 */
#include "add_kinds.hpp"

#include "formats/map_record.hpp"
#include "support/records.hpp"

#include <span>
#include <stdexcept>

using namespace testing_support;

namespace reliability {

namespace {

// Throws instead of recording a test failure, so that no test goes on from a starting record that
// was not built.
void must(const RunResult &r, const std::string &what) {
  if (r.status != 0)
    throw std::runtime_error(what + " failed: " + r.out + r.err);
}

RunResult tool(const TempDir &dir, const char *name, const std::vector<std::string> &args,
               const std::string &typed = "", long long limit = -1) {
  RunOptions o;
  o.cwd = dir.path();
  o.stdin_data = typed;
  o.file_size_limit = limit;
  return run(tool_path(name), args, o);
}

// --- image record tool ---

void prepare_images(const TempDir &dir) {
  // A 2 x 2 picture: two little-endian 16-bit sizes, then the four pixels 1, 0, 0 and 9.
  write_file(dir / "p0", bytes({2, 0, 2, 0, 1, 0, 0, 9}));
  write_file(dir / "p1", random_bytes(3000, 11, 0.4));
  must(tool(dir, "picbind", {"-n", "p0", "REC"}, "FIRST\n"), "picbind -n");
  must(tool(dir, "picbind", {"-ac", "p1", "REC"}, "SECOND\n"), "picbind -ac");
}

std::string write_picture(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  std::string name = "pic" + std::to_string(seed);
  // The header reads 320 x 200 (0x0140 and 0x00C8) whatever the size asked for; the random bytes
  // come on top of it, so the file is size + 4 bytes long.
  write_file(dir / name, bytes({0x40, 1, 0xC8, 0}) + random_bytes(size, seed, 0.5));
  return name;
}

std::vector<std::string> plain_image_add(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  return {"-a", write_picture(dir, size, seed), "REC"};
}
std::vector<std::string> packed_image_add(const TempDir &dir, std::size_t size,
                                          std::uint32_t seed) {
  return {"-ac", write_picture(dir, size, seed), "REC"};
}
std::vector<std::string> new_image_file(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  return {"-n", write_picture(dir, size, seed), "REC"};
}

// Serves the plain and the compressed add alike: both expect the input file byte for byte, header
// included.
std::string image_input(const TempDir &dir, const std::vector<std::string> &args) {
  return read_file(dir / args[1]);
}

std::vector<std::string> image_entries(const std::string &file) {
  std::vector<std::string> out;
  for (const auto &e : read_image_record(file).entries)
    out.push_back(e.picture);
  return out;
}
bool image_consistent(const std::string &file) {
  return read_image_record(file).consistent();
}

// --- sound record tool ---

void prepare_melodies(const TempDir &dir) {
  write_file(dir / "m0", random_bytes(1000, 21));
  write_file(dir / "m1", random_bytes(1500, 22));
  must(tool(dir, "tunebind", {"-n", "m0", "REC"}), "tunebind -n");
  must(tool(dir, "tunebind", {"-a", "m1", "REC"}), "tunebind -a");
}
void prepare_sounds(const TempDir &dir) {
  // The melodies come first because -w adds to a REC that already exists. With two WAVs behind
  // them, a later -a has to place its MOD in front of sound data instead of at the end.
  prepare_melodies(dir);
  write_file(dir / "w0", random_bytes(700, 23));
  write_file(dir / "w1", random_bytes(900, 24));
  must(tool(dir, "tunebind", {"-w", "w0", "REC"}), "tunebind -w");
  must(tool(dir, "tunebind", {"-w", "w1", "REC"}), "tunebind -w");
}

std::string write_sound(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  std::string name = "snd" + std::to_string(seed);
  write_file(dir / name, random_bytes(size, seed, 0.1));
  return name;
}
std::vector<std::string> mod_add(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  return {"-a", write_sound(dir, size, seed), "REC"};
}
std::vector<std::string> wav_add(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  return {"-w", write_sound(dir, size, seed), "REC"};
}
std::vector<std::string> new_sound_file(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  return {"-n", write_sound(dir, size, seed), "REC"};
}
std::string sound_input(const TempDir &dir, const std::vector<std::string> &args) {
  return read_file(dir / args[1]);
}
std::vector<std::string> mod_entries(const std::string &file) {
  return read_sound_record(file).mods;
}
std::vector<std::string> wav_entries(const std::string &file) {
  return read_sound_record(file).wavs;
}
bool sound_consistent(const std::string &file) {
  return read_sound_record(file).consistent();
}

// --- map record tool ---

void write_map_pair(const TempDir &dir, const std::string &tile, const std::string &map,
                    std::size_t size, std::uint32_t seed) {
  // Half the size to the map, half to the tiles, each within its 16-bit count.
  int x = 255;
  // Integer division rounds down and the bounds keep at least one row and at most 257, as 255 *
  // 257 is 65535, the largest 16-bit count. A size of 2000 gives 1000 / 255 = 3 rows, or 765 map
  // bytes.
  int y = static_cast<int>(std::min<std::size_t>(257, std::max<std::size_t>(1, size / 2 / 255)));
  // A tile is 16 x 16 = 256 bytes, so 2000 gives 1000 / 256 = 3 tiles. The bound of 255 tiles
  // keeps the block at 65280 bytes.
  int tiles =
      static_cast<int>(std::min<std::size_t>(255, std::max<std::size_t>(1, size / 2 / 256)));
  // The four bytes of "tail" lie past the x * y cells that the header declares. They are no part
  // of the entry, and map_input leaves them out.
  write_file(dir / map,
             le16(x) + le16(y) + random_bytes(static_cast<std::size_t>(x * y), seed, 0.2) + "tail");
  write_file(dir / tile, le16(16) + le16(16) + le16(tiles) + "\x7F" +
                             random_bytes(static_cast<std::size_t>(tiles) * 256, seed + 1, 0.2));
}
void prepare_maps(const TempDir &dir) {
  write_map_pair(dir, "t0", "m0", 2000, 31);
  must(tool(dir, "mapbind", {"-n", "t0", "m0", "REC"}), "mapbind -n");
}
std::vector<std::string> map_add(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  std::string tile = "tile" + std::to_string(seed), map = "map" + std::to_string(seed);
  write_map_pair(dir, tile, map, size, seed);
  return {"-a", tile, map, "REC"};
}
std::vector<std::string> new_map_file(const TempDir &dir, std::size_t size, std::uint32_t seed) {
  // Only the option differs from an add; the tile, map and record arguments keep their places.
  auto args = map_add(dir, size, seed);
  args[0] = "-n";
  return args;
}
// An entry as its map bytes followed by its tile bytes, read from the inputs as the tool
// reads them.
std::string map_input(const TempDir &dir, const std::vector<std::string> &args) {
  std::string tile = read_file(dir / args[1]), map = read_file(dir / args[2]);
  auto as_bytes = [](const std::string &s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(s.data()),
                                         s.size());
  };
  auto m = formats::map::check_map_input(as_bytes(map), map.size());
  auto t = formats::map::check_tile_input(as_bytes(tile), tile.size());
  // The sizes in the heads are used only once both checks have passed; a rejected input gives an
  // empty string.
  if (!m.broken.ok() || !t.broken.ok())
    return "";
  // The map goes first although the tile file is the first argument; map_entries joins its two
  // parts in the same order, so the strings can be compared.
  return map.substr(formats::map::kMapDataOffset, formats::map::map_data_size(m.head)) +
         tile.substr(formats::map::kTileDataOffset, formats::map::tile_data_size(t.head));
}
std::vector<std::string> map_entries(const std::string &file) {
  std::vector<std::string> out;
  for (const auto &e : read_map_record(file).entries)
    out.push_back(e.map + e.tiles);
  return out;
}
bool map_consistent(const std::string &file) {
  return read_map_record(file).consistent();
}

// The largest std::size_t, so taking the smaller of a wanted size and this limit leaves the size
// as it is.
constexpr std::size_t kUnbounded = ~std::size_t{0};
// The largest map block (255 * 257) plus the largest tile block (255 * 256), the same bounds that
// write_map_pair applies to each half.
constexpr std::size_t kMapMax = 65535 + 65280;

} // namespace

const std::vector<AddKind> &add_kinds() {
  // Built once and kept for the whole run, so callers may hold references to the rows. The rows
  // leave out makes_new_file, which then stays false.
  static const std::vector<AddKind> kinds = {
      {"picbind plain", "picbind", prepare_images, plain_image_add, image_input, image_entries,
       image_consistent, kUnbounded},
      {"picbind compressed", "picbind", prepare_images, packed_image_add, image_input,
       image_entries, image_consistent, kUnbounded},
      {"tunebind MOD", "tunebind", prepare_melodies, mod_add, sound_input, mod_entries,
       sound_consistent, kUnbounded},
      {"tunebind WAV", "tunebind", prepare_sounds, wav_add, sound_input, wav_entries,
       sound_consistent, kUnbounded},
      {"tunebind MOD in front of WAVs", "tunebind", prepare_sounds, mod_add, sound_input,
       mod_entries, sound_consistent, kUnbounded},
      {"mapbind", "mapbind", prepare_maps, map_add, map_input, map_entries, map_consistent,
       kMapMax},
  };
  return kinds;
}

const std::vector<AddKind> &new_file_kinds() {
  // REC is prepared here too, so that each run replaces a file that already has entries; for
  // tunebind it holds both MODs and WAVs.
  static const std::vector<AddKind> kinds = {
      {"picbind -n", "picbind", prepare_images, new_image_file, image_input, image_entries,
       image_consistent, kUnbounded, true},
      {"tunebind -n", "tunebind", prepare_sounds, new_sound_file, sound_input, mod_entries,
       sound_consistent, kUnbounded, true},
      {"mapbind -n", "mapbind", prepare_maps, new_map_file, map_input, map_entries, map_consistent,
       kMapMax, true},
  };
  return kinds;
}

std::string typed_for(const AddKind &kind) {
  // The tool name is a C string, and without the conversion == would compare addresses instead of
  // text.
  return std::string(kind.tool) == "picbind" ? "ENTRY\n" : "";
}

RunResult run_add(const AddKind &kind, const TempDir &dir, const std::vector<std::string> &args,
                  long long file_size_limit) {
  return tool(dir, kind.tool, args, typed_for(kind), file_size_limit);
}

} // namespace reliability
