// PNG files for the tests, written and read with libpng directly: any colour type, depth and
// interlacing in, and an indexed PNG's palette and indexes out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace png_files {

struct PngPlan {
  int width = 1, height = 1;
  int colour_type = 2; // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::array<std::uint8_t, 3>> palette; // for colour type 3
  std::vector<std::uint8_t> palette_alpha;          // tRNS of colour type 3
  bool colour_key = false;                          // tRNS of grey or RGB
  std::array<std::uint16_t, 3> key{};               // grey in [0], or R G B
  // Samples row by row, channels of each pixel in order, each at the bit depth.
  std::vector<std::uint16_t> samples;
};

// The PNG as bytes.
std::string encode(const PngPlan &plan);

struct IndexedPng {
  bool ok = false;
  int width = 0, height = 0, colour_type = -1, bit_depth = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<std::uint8_t> palette_alpha; // tRNS, as long as the chunk is
  std::vector<std::uint8_t> indexes;       // row by row
};

IndexedPng read_indexed(const std::string &path);

} // namespace png_files
