// PNG files through libpng: an 8-bit indexed PNG written row by row, and any PNG read row by
// row (or whole, when it is interlaced) as palette indexes or as 8-bit RGBA.
//
// libpng reports failures by longjmp; every libpng call sits in a member function whose frame
// holds nothing with a destructor, behind its own setjmp.
#pragma once

#include "palette_levels.hpp"

#include <png.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rectool {

// Takes the bytes of a file being written; false when they cannot be written (and it has said
// why itself).
using ByteSink = std::function<bool(const std::uint8_t *bytes, std::size_t n)>;

// Plain text chunks (tEXt): keyword and text, Latin-1.
using PngTexts = std::vector<std::pair<std::string, std::string>>;

class PngWriter {
public:
  PngWriter();
  ~PngWriter();
  PngWriter(const PngWriter &) = delete;
  PngWriter &operator=(const PngWriter &) = delete;

  // Writes the head of a width x height PNG of 8-bit indexes into the given palette; a
  // transparent index (0 to 255) gets a tRNS chunk that makes that one colour transparent.
  bool start(const ByteSink &out, std::uint32_t width, std::uint32_t height, const Palette &palette,
             int transparent = -1, const PngTexts &texts = {});
  bool write_row(const std::uint8_t *indexes);
  bool finish();

  // Why the last call failed; empty when the sink failed (and has said so itself).
  const char *error() const { return error_; }

private:
  static void on_error(png_structp png, png_const_charp message);
  static void on_write(png_structp png, png_bytep data, png_size_t n);

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  const ByteSink *out_ = nullptr;
  char error_[160] = {};
};

struct PngHead {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, channels = 0;
  bool interlaced = false;
  int palette_size = 0;                                      // colours in PLTE
  std::array<Rgb8, kPaletteColours> palette{};               // PLTE
  std::array<std::uint8_t, kPaletteColours> palette_alpha{}; // by tRNS, 255 where none
  bool has_alpha = false;                                    // an alpha channel or a tRNS chunk
  PngTexts texts;                                            // tEXt chunks before the data
};

class PngReader {
public:
  enum class Pixels { indexes, rgba };

  PngReader();
  ~PngReader();
  PngReader(const PngReader &) = delete;
  PngReader &operator=(const PngReader &) = delete;

  // Reads the chunks up to the image data.
  bool open(int fd);
  const PngHead &head() const { return head_; }
  // Bytes of the image data before compression, as the head promises.
  unsigned long long raw_size() const;

  // Sets how rows come out: one index per byte (indexed PNGs), or R G B A bytes.
  bool start(Pixels pixels);
  // The next row as the file holds it: of an interlaced PNG, the next row of its current pass
  // (see png_pass.hpp), otherwise the next row of the picture. At most row_bytes().
  bool read_row(std::uint8_t *row);
  std::size_t row_bytes() const { return row_bytes_; }
  // Reads the chunks behind the image data.
  bool finish();

  const char *error() const { return error_; }

private:
  static void on_error(png_structp png, png_const_charp message);
  static void on_read(png_structp png, png_bytep data, png_size_t n);
  bool read_head();
  void keep_texts();
  bool apply(Pixels pixels);

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int fd_ = -1;
  long long offset_ = 0; // of the next byte read into the buffer
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0, filled_ = 0;
  PngHead head_;
  std::size_t row_bytes_ = 0;
  char error_[160] = {};
};

} // namespace rectool
