// An image as an 8-bit indexed PNG, each pixel repeated scale x scale, into any sink of bytes:
// a file, a pipe, a page being built. It prints nothing; the caller says what came of it.
#pragma once

#include "palette_levels.hpp"
#include "pictures/image.hpp"
#include "png_io.hpp"

#include <string>

namespace rectool {

inline constexpr int kMaxScale = 16;

// Whether a PNG can hold the image at that scale (each side from 1 to 2^31 - 1 pixels).
bool png_fits(const IndexedImage &image, int scale);

enum class PngWritten {
  whole,
  not_begun, // nothing could be written, not even the head
  cut,       // the PNG broke off after its head
};

// Writes the PNG (which must fit). On a failure `error` holds libpng's reason, or stays empty
// where the image's rows or the sink failed (they have said why).
// A transparent index (0 to 255, or -1 for none) shows as transparent.
// The texts go into tEXt chunks ahead of the pixels.
PngWritten write_png(IndexedImage &image, int scale, const Palette &palette, const ByteSink &out,
                     std::string &error, int transparent = -1, const PngTexts &texts = {});

} // namespace rectool
