// Writes a photograph-like RGB PNG for the picture benchmarks: smooth gradients, soft-edged
// shapes of many colours and some grain, so that a palette has to approximate everything.
//
//   make_photo WIDTH HEIGHT OUT.png [SEED] [interlaced]
//
// With "interlaced" the same picture is written Adam7 interlaced.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

namespace {

// Centre, radius and softness are in pixels, the colour in 0..255. For a square, radius is half
// the side.
struct Shape {
  double cx, cy, radius, softness;
  double r, g, b;
  bool square;
};

// The draws inside the braces run left to right, so one generator state gives one list of shapes;
// adding or moving a draw changes every later shape and the grain.
std::vector<Shape> make_shapes(int width, int height, std::mt19937 &rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Shape> shapes;
  for (int i = 0; i < 40; ++i)
    shapes.push_back({unit(rng) * width, unit(rng) * height, (0.03 + 0.15 * unit(rng)) * width,
                      2 + 30 * unit(rng), 255 * unit(rng), 255 * unit(rng), 255 * unit(rng),
                      unit(rng) < 0.4});
  return shapes;
}

// The results are neither rounded nor clamped and may leave 0..255; main does both. The one grain
// value goes to all three channels, so it shifts brightness rather than colour.
void pixel(int x, int y, int width, int height, const std::vector<Shape> &shapes, double grain,
           double out[3]) {
  double u = double(x) / width, v = double(y) / height;
  // A sky-like gradient over a warm ground.
  out[0] = 60 + 150 * v + 40 * std::sin(6 * u);
  out[1] = 90 + 100 * (1 - v) * u + 30 * std::cos(4 * v);
  out[2] = 200 - 150 * v + 30 * std::sin(3 * u + 2 * v);
  // Later shapes paint over earlier ones, so the order of the list matters.
  for (const Shape &s : shapes) {
    double dx = x - s.cx, dy = y - s.cy;
    double d = s.square ? std::max(std::abs(dx), std::abs(dy)) : std::sqrt(dx * dx + dy * dy);
    // Cover is 0 at the rim and outside, and 1 from softness pixels inward: with radius 50 and
    // softness 10, d = 45 gives 0.5.
    double cover = std::clamp((s.radius - d) / s.softness, 0.0, 1.0);
    double shade = 0.6 + 0.4 * std::clamp(1 - d / s.radius, 0.0, 1.0);
    out[0] += cover * (s.r * shade - out[0]);
    out[1] += cover * (s.g * shade - out[1]);
    out[2] += cover * (s.b * shade - out[2]);
  }
  for (int c = 0; c < 3; ++c)
    out[c] += grain;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_photo WIDTH HEIGHT OUT.png [SEED] [interlaced]\n");
    return 2;
  }
  int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  std::mt19937 rng(argc > 4 ? unsigned(std::atoi(argv[4])) : 1u);
  std::vector<Shape> shapes = make_shapes(width, height, rng);
  std::normal_distribution<double> grain(0, 6);
  std::FILE *file = std::fopen(argv[3], "wb");
  if (!file)
    return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no handlers given, libpng reports an error by jumping back here, so this stands before
  // the calls that write.
  if (setjmp(png_jmpbuf(png)))
    return 1;
  png_init_io(png, file);
  bool interlaced = argc > 5 && std::string_view(argv[5]) == "interlaced";
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Every pass of an interlaced PNG takes rows of the whole picture: it is made first.
  std::vector<png_byte> picture(std::size_t(width) * 3 * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    png_byte *row = &picture[std::size_t(y) * std::size_t(width) * 3];
    for (int x = 0; x < width; ++x) {
      double rgb[3];
      pixel(x, y, width, height, shapes, grain(rng), rgb);
      // Clamping comes before the cast, which would wrap 260 to 4.
      for (int c = 0; c < 3; ++c)
        row[std::size_t(x) * 3 + c] = png_byte(std::clamp(std::lround(rgb[c]), 0L, 255L));
    }
  }
  // Gives 7 for Adam7 and 1 otherwise; libpng picks each pass's pixels out of the full rows.
  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y)
      png_write_row(png, &picture[std::size_t(y) * std::size_t(width) * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so its result decides the exit code.
  return std::fclose(file) == 0 ? 0 : 1;
}
