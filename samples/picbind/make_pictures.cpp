// Writes the sample pictures of the image tool's demonstration: 256-colour pictures that start
// with their x and y size (two little-endian 16-bit values), then one byte per pixel, row by
// row. Colour 0 is the transparent background, so sprites hold long zero runs.
//
//   g++ -std=c++20 -O2 -o make_pictures make_pictures.cpp && ./make_pictures .
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Pixel = std::function<std::uint8_t(int x, int y)>;

void write_picture(const std::string &path, int width, int height, const Pixel &pixel) {
  std::vector<std::uint8_t> out = {
      static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
      static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.push_back(pixel(x, y));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
}

// A ball on a transparent background, shaded with the blue ramp (colours 24 to 33).
std::uint8_t ball(int x, int y) {
  double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy);
  if (r > 14)
    return 0;
  double light = std::sqrt((x - 10.0) * (x - 10.0) + (y - 10.0) * (y - 10.0));
  return static_cast<std::uint8_t>(24 + std::min(9, static_cast<int>(light / 2.2)));
}

// Colour bars across the neutral grey, red, yellow, green and blue ramps: no zero byte.
std::uint8_t bars(int x, int y) {
  static const int starts[] = {208, 7, 17, 52, 24, 40, 128, 160};
  return static_cast<std::uint8_t>(starts[x / 16] + std::min(6, y / 2));
}

// A framed title plate: a gold border, a dark field and a few rows of stripes.
std::uint8_t plate(int x, int y) {
  if (x < 2 || y < 2 || x >= 94 || y >= 30)
    return static_cast<std::uint8_t>(71 + (x + y) % 4);
  if (y >= 12 && y < 20 && x >= 8 && x < 88 && (x / 4) % 2 == 0)
    return static_cast<std::uint8_t>(96 + (y - 12) * 2);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  write_picture(dir + "/ball.pic", 32, 32, ball);
  write_picture(dir + "/bars.pic", 128, 14, bars);
  write_picture(dir + "/plate.pic", 96, 32, plate);
  return 0;
}
