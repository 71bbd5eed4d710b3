/*
 * Turns a PngPlan into PNG bytes in memory, and reads a PNG file back as its palette and pixel
 * bytes. Writing runs from encode to write_all, which sets the header and colour chunks, packs
 * every row with pack_row and hands libpng the whole image; the bytes reach a string through a
 * write callback. Reading runs from read_indexed to read_all, which takes the info first, then the
 * pixels, then the end, as libpng requires. libpng reports errors by longjmp, so both entry points
 * set their jump target before calling a helper.
 */
#include "png_files.hpp"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace png_files {

namespace {

// The io pointer is the string that encode registers, so this cast and that call must agree on the
// type.
void grow(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<char *>(data), n);
}
// Passing null instead would select libpng's default flush, which treats the io pointer as a FILE.
void no_flush(png_structp) {}

int channels_of(int colour_type) {
  switch (colour_type) {
  case PNG_COLOR_TYPE_GRAY:
  case PNG_COLOR_TYPE_PALETTE:
    return 1;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return 2;
  case PNG_COLOR_TYPE_RGB:
    return 3;
  default:
    return 4;
  }
}

// Packs the samples of one row at the plan's depth, big-endian as PNG keeps them.
std::vector<png_byte> pack_row(const PngPlan &plan, int y) {
  int per_row = plan.width * channels_of(plan.colour_type);
  // Bits round up to whole bytes: three 1-bit samples give (3 + 7) / 8 = 1. The zero fill matters
  // because smaller depths are ORed in.
  std::vector<png_byte> row(static_cast<std::size_t>((per_row * plan.bit_depth + 7) / 8));
  for (int i = 0; i < per_row; ++i) {
    // Throws if the plan holds fewer samples than its size needs; extra ones are ignored.
    unsigned v = plan.samples.at(static_cast<std::size_t>(y * per_row + i));
    if (plan.bit_depth == 16) {
      row[2 * i] = static_cast<png_byte>(v >> 8);
      row[2 * i + 1] = static_cast<png_byte>(v);
    } else {
      // The leftmost sample takes the highest bits. At depth 2, sample 1 starts at bit 2 and
      // shifts by 8 - 2 - 2 = 4, so a value of 3 becomes 0x30. A value too large for the depth
      // would spill into its left neighbour.
      int bit = i * plan.bit_depth;
      row[bit / 8] |= static_cast<png_byte>(v << (8 - plan.bit_depth - bit % 8));
    }
  }
  return row;
}

void write_all(png_structp png, png_infop info, const PngPlan &plan) {
  png_set_IHDR(png, info, plan.width, plan.height, plan.bit_depth, plan.colour_type,
               plan.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (const auto &c : plan.palette)
    colours.push_back({c[0], c[1], c[2]});
  if (!colours.empty())
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  // The list may be shorter than the palette; PNG counts the remaining colours as opaque.
  if (!plan.palette_alpha.empty())
    png_set_tRNS(png, info, plan.palette_alpha.data(), static_cast<int>(plan.palette_alpha.size()),
                 nullptr);
  if (plan.colour_key) {
    // Fills the grey and RGB forms together, key[0] serving both; libpng writes the one that fits
    // the colour type.
    png_color_16 key{};
    key.gray = plan.key[0];
    key.red = plan.key[0];
    key.green = plan.key[1];
    key.blue = plan.key[2];
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  std::vector<std::vector<png_byte>> rows;
  std::vector<png_bytep> pointers;
  for (int y = 0; y < plan.height; ++y)
    rows.push_back(pack_row(plan, y));
  for (auto &row : rows)
    pointers.push_back(row.data());
  // Takes all rows at once and makes the Adam7 passes itself, so the rows stay in ordinary order.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
}

} // namespace

std::string encode(const PngPlan &plan) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Returns 0 at first; a libpng error comes back here with another value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("the test PNG could not be written");
  }
  png_set_write_fn(png, &out, grow, no_flush);
  write_all(png, info, plan);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

void read_all(png_structp png, png_infop info, IndexedPng &result) {
  png_read_info(png, info);
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.colour_type = png_get_color_type(png, info);
  result.bit_depth = png_get_bit_depth(png, info);
  // libpng owns the arrays it returns here, so they are copied before the read struct is
  // destroyed.
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count))
    for (int i = 0; i < count; ++i)
      result.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  png_bytep alpha = nullptr;
  int alpha_count = 0;
  if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr) && alpha)
    result.palette_alpha.assign(alpha, alpha + alpha_count);
  // One byte per pixel, the row size of an 8-bit indexed PNG; libpng writes straight into this
  // buffer through the row pointers.
  result.indexes.resize(static_cast<std::size_t>(result.width) * result.height);
  std::vector<png_bytep> rows;
  for (int y = 0; y < result.height; ++y)
    rows.push_back(&result.indexes[static_cast<std::size_t>(y) * result.width]);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  // Set last, so a failure in any earlier step never reaches it.
  result.ok = true;
}

} // namespace

IndexedPng read_indexed(const std::string &path) {
  IndexedPng result;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the default result, with ok false.
  if (!file)
    return result;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    result.ok = false;
    return result;
  }
  png_init_io(png, file);
  read_all(png, info, result);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return result;
}

} // namespace png_files
