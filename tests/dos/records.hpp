// Records for the DOS reader's tests, made by the record tools in a test's folder.
#pragma once

#include "support/files.hpp"
#include "support/run.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace dos_tests {

inline void tool(const testing_support::TempDir &dir, const std::string &name,
                 const std::vector<std::string> &args, const std::string &typed = "") {
  testing_support::RunResult r = testing_support::run_tool_in(dir.path(), name, args, typed);
  if (r.status != 0)
    throw std::runtime_error(name + " failed: " + r.out + r.err);
}

// A picture file: x and y, then x * y pixels of seed's noise with zero_share of them zero.
inline std::string picture(int x, int y, std::uint32_t seed, double zero_share) {
  return testing_support::le16(x) + testing_support::le16(y) +
         testing_support::random_bytes(static_cast<std::size_t>(x) * static_cast<std::size_t>(y),
                                       seed, zero_share);
}

struct Picture {
  std::string name; // the code name
  std::string file; // the picture file's bytes
  bool zero_run;
};

// An image record made by picbind, the first picture plain (picbind -n adds it so).
inline void image_record(const testing_support::TempDir &dir, const std::string &record,
                         const std::vector<Picture> &pictures) {
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    std::string input = "p" + std::to_string(i) + ".pic";
    testing_support::write_file(dir / input, pictures[i].file);
    std::string option = i == 0 ? "-n" : pictures[i].zero_run ? "-ac" : "-a";
    tool(dir, "picbind", {option, input, record}, pictures[i].name + "\n");
  }
}

// A sound record made by tunebind: the melodies, then the sounds.
inline void sound_record(const testing_support::TempDir &dir, const std::string &record,
                         const std::vector<std::string> &melodies,
                         const std::vector<std::string> &sounds) {
  for (std::size_t i = 0; i < melodies.size() + sounds.size(); ++i) {
    bool melody = i < melodies.size();
    std::string input = "s" + std::to_string(i) + (melody ? ".mod" : ".wav");
    testing_support::write_file(dir / input, melody ? melodies[i] : sounds[i - melodies.size()]);
    tool(dir, "tunebind", {i == 0 ? "-n" : melody ? "-a" : "-w", input, record});
  }
}

struct Map {
  int x, y, tile_x, tile_y, tiles;
};

// A map record made by mapbind; map and tile bytes are noise of their sizes.
inline void map_record(const testing_support::TempDir &dir, const std::string &record,
                       const std::vector<Map> &maps) {
  using testing_support::le16;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const Map &m = maps[i];
    std::string n = std::to_string(i);
    auto seed = static_cast<std::uint32_t>(i);
    testing_support::write_file(
        dir / ("m" + n + ".map"),
        le16(m.x) + le16(m.y) +
            testing_support::random_bytes(static_cast<std::size_t>(m.x * m.y), seed + 1));
    testing_support::write_file(
        dir / ("t" + n + ".til"),
        le16(m.tile_x) + le16(m.tile_y) + le16(m.tiles) + std::string(1, '\x7f') +
            testing_support::random_bytes(static_cast<std::size_t>(m.tiles) * 256, seed + 7));
    tool(dir, "mapbind", {i == 0 ? "-n" : "-a", "t" + n + ".til", "m" + n + ".map", record});
  }
}

} // namespace dos_tests
