/*
 * Pulls an image's rows one at a time and writes them as a PNG, enlarging each pixel to a scale x
 * scale block. A source row is asked for once and written scale times, so one plain and one
 * widened row are all that is held here. write_png starts the writer, feeds it the rows and
 * finishes it, and the step that fails decides its result.
 */
#include "pictures/png_write.hpp"

#include <cstring>
#include <vector>

namespace rectool {

namespace {

constexpr long long kPngLargestSide = 0x7FFFFFFF;

bool write_rows(PngWriter &writer, IndexedImage &image, int scale) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width));
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(image.width * scale));
  for (long long y = 0; y < image.height; ++y) {
    if (!image.next_row(row.data()))
      return false;
    const std::uint8_t *out = row.data();
    if (scale > 1) {
      for (std::size_t x = 0; x < row.size(); ++x)
        std::memset(&scaled[x * static_cast<std::size_t>(scale)], row[x],
                    static_cast<std::size_t>(scale));
      out = scaled.data();
    }
    // At scale 3 the pixels 5 7 go out three times as 5 5 5 7 7 7.
    for (int copy = 0; copy < scale; ++copy)
      if (!writer.write_row(out))
        return false;
  }
  return true;
}

} // namespace

bool png_fits(const IndexedImage &image, int scale) {
  return image.width > 0 && image.height > 0 && image.width * scale <= kPngLargestSide &&
         image.height * scale <= kPngLargestSide;
}

PngWritten write_png(IndexedImage &image, int scale, const Palette &palette, const ByteSink &out,
                     std::string &error, int transparent, const PngTexts &texts) {
  PngWriter writer;
  PngWritten result = PngWritten::whole;
  // The narrowing to 32 bits keeps the sizes only where png_fits holds.
  if (!writer.start(out, static_cast<std::uint32_t>(image.width * scale),
                    static_cast<std::uint32_t>(image.height * scale), palette, transparent, texts))
    result = PngWritten::not_begun;
  else if (!write_rows(writer, image, scale) || !writer.finish())
    result = PngWritten::cut;
  error = result == PngWritten::whole ? "" : writer.error();
  return result;
}

} // namespace rectool
