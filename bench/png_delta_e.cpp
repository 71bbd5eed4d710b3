// Compares a quantised picture with its source, as the eye sees them, in CIELAB (CIE76 delta
// E, sRGB with D65 white):
//
//   png_delta_e SOURCE.png RESULT.png
//
// prints "PIXEL_MEAN BLOCK_MEAN": the mean delta E pixel by pixel, and the mean delta E of the
// averages of 4 x 4 blocks (averaged in linear light), which is what the eye sees of a
// dithered picture.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<png_byte> rgb;
};

bool load(const char *path, Image &image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path))
    return false;
  png.format = PNG_FORMAT_RGB;
  image.width = int(png.width);
  image.height = int(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
}

double linear(double v) {
  v /= 255;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double lab_f(double t) {
  const double d = 6.0 / 29;
  return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29;
}

// Linear RGB to CIELAB.
void lab(const double lin[3], double out[3]) {
  double x = (0.4124564 * lin[0] + 0.3575761 * lin[1] + 0.1804375 * lin[2]) / 0.95047;
  double y = 0.2126729 * lin[0] + 0.7151522 * lin[1] + 0.0721750 * lin[2];
  double z = (0.0193339 * lin[0] + 0.1191920 * lin[1] + 0.9503041 * lin[2]) / 1.08883;
  out[0] = 116 * lab_f(y) - 16;
  out[1] = 500 * (lab_f(x) - lab_f(y));
  out[2] = 200 * (lab_f(y) - lab_f(z));
}

double delta_e(const double a_lin[3], const double b_lin[3]) {
  double a[3], b[3];
  lab(a_lin, a);
  lab(b_lin, b);
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

void block_mean(const Image &image, int bx, int by, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  for (int y = by; y < by + 4; ++y)
    for (int x = bx; x < bx + 4; ++x)
      for (int c = 0; c < 3; ++c)
        out[c] += linear(image.rgb[(std::size_t(y) * image.width + x) * 3 + c]) / 16;
}

} // namespace

int main(int argc, char **argv) {
  Image source, result;
  if (argc != 3 || !load(argv[1], source) || !load(argv[2], result) ||
      source.width != result.width || source.height != result.height) {
    std::fprintf(stderr, "usage: png_delta_e SOURCE.png RESULT.png (of one size)\n");
    return 2;
  }
  double pixel_sum = 0;
  for (std::size_t i = 0; i < source.rgb.size(); i += 3) {
    double a[3], b[3];
    for (int c = 0; c < 3; ++c) {
      a[c] = linear(source.rgb[i + c]);
      b[c] = linear(result.rgb[i + c]);
    }
    pixel_sum += delta_e(a, b);
  }
  double block_sum = 0;
  long blocks = 0;
  for (int y = 0; y + 4 <= source.height; y += 4)
    for (int x = 0; x + 4 <= source.width; x += 4, ++blocks) {
      double a[3], b[3];
      block_mean(source, x, y, a);
      block_mean(result, x, y, b);
      block_sum += delta_e(a, b);
    }
  std::printf("%.3f %.3f\n", pixel_sum / double(source.rgb.size() / 3),
              blocks ? block_sum / double(blocks) : 0.0);
  return 0;
}
