/*
 * Encodes 8-bit palette pictures as PNG into a byte sink, and decodes PNGs from a file descriptor,
 * through libpng. Writing goes start(), write_row() for each row from the top, then finish();
 * reading goes open(), start(), read_row() and finish(). Each object passes itself to libpng as
 * error and I/O pointer, so the static callbacks can reach its state. A libpng failure stores a
 * text and jumps to the setjmp of the running member, which returns false. Each such member sets
 * its own jump point, since an earlier one belongs to a finished frame.
 */
#include "png_io.hpp"

#include <algorithm>

#include "host/fd.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rectool {

namespace {

void no_warning(png_structp, png_const_charp) {}

// A chunk that libpng keeps in memory may not be larger than this; the image data is never
// held as one chunk.
constexpr png_alloc_size_t kChunkMemoryLimit = 1 << 20;
// The text chunks kept, at most (each within the limit above); later ones are passed over.
constexpr png_uint_32 kAncillaryChunkLimit = 16;
// The longest side the PNG format can state, 2^31 - 1; it replaces libpng's default limit of a
// million pixels a side.
constexpr png_uint_32 kPngLargestSide = 0x7FFFFFFF;

} // namespace

// ---- writing ------------------------------------------------------------------------------

PngWriter::PngWriter() {
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, on_error, no_warning);
  if (png_)
    info_ = png_create_info_struct(png_);
}

PngWriter::~PngWriter() {
  if (png_)
    png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
}

// libpng requires that this does not return, hence the jump. The message may sit in a buffer on
// libpng's stack, so it is copied, cut to 159 characters. The value 1 tells the setjmp sites to
// keep it.
void PngWriter::on_error(png_structp png, png_const_charp message) {
  auto *self = static_cast<PngWriter *>(png_get_error_ptr(png));
  std::snprintf(self->error_, sizeof self->error_, "%s", message);
  png_longjmp(png, 1);
}

// The value 2 tells a sink failure from libpng's own errors (1); the members below then empty
// error_, so the caller need not print a second line.
void PngWriter::on_write(png_structp png, png_bytep data, png_size_t n) {
  auto *self = static_cast<PngWriter *>(png_get_io_ptr(png));
  if (!(*self->out_)(data, n)) {
    // The sink has printed its line already.
    png_longjmp(png, 2);
  }
}

bool PngWriter::start(const ByteSink &out, std::uint32_t width, std::uint32_t height,
                      const Palette &palette, int transparent, const PngTexts &texts) {
  if (!png_ || !info_) {
    std::snprintf(error_, sizeof error_, "no memory for the PNG writer");
    return false;
  }
  // Only the address is kept: the sink must live until finish() has returned.
  out_ = &out;
  png_color colours[kPaletteColours];
  for (std::size_t n = 0; n < kPaletteColours; ++n)
    colours[n] = {palette[n].r, palette[n].g, palette[n].b};
  int jumped = setjmp(png_jmpbuf(png_));
  if (jumped) {
    if (jumped == 2)
      error_[0] = '\0';
    return false;
  }
  png_set_write_fn(png_, this, on_write, nullptr);
  png_set_user_limits(png_, kPngLargestSide, kPngLargestSide);
  png_set_IHDR(png_, info_, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png_, info_, colours, static_cast<int>(kPaletteColours));
  // Alpha for the colours up to the transparent one; those behind it stay opaque.
  png_byte alpha[kPaletteColours];
  // For index 3 the alphas are 255, 255, 255, 0 and the chunk has 4 entries; -1 fails the test,
  // and no chunk is written.
  if (transparent >= 0 && transparent < static_cast<int>(kPaletteColours)) {
    std::fill(alpha, alpha + transparent, png_byte{255});
    alpha[transparent] = 0;
    png_set_tRNS(png_, info_, alpha, transparent + 1, nullptr);
  }
  // Neighbouring indexes need not be similar colours, so the differences a filter would store
  // seldom compress better.
  png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png_, 6);
  std::vector<png_text> chunks(texts.size());
  for (std::size_t n = 0; n < texts.size(); ++n) {
    chunks[n].compression = PNG_TEXT_COMPRESSION_NONE;
    // libpng declares these pointers non-const, but png_set_text copies the strings, each up to
    // its first zero byte.
    chunks[n].key = const_cast<char *>(texts[n].first.c_str());
    chunks[n].text = const_cast<char *>(texts[n].second.c_str());
  }
  if (!chunks.empty())
    png_set_text(png_, info_, chunks.data(), static_cast<int>(chunks.size()));
  png_write_info(png_, info_);
  return true;
}

bool PngWriter::write_row(const std::uint8_t *indexes) {
  int jumped = setjmp(png_jmpbuf(png_));
  if (jumped) {
    if (jumped == 2)
      error_[0] = '\0';
    return false;
  }
  png_write_row(png_, indexes);
  return true;
}

bool PngWriter::finish() {
  int jumped = setjmp(png_jmpbuf(png_));
  if (jumped) {
    if (jumped == 2)
      error_[0] = '\0';
    return false;
  }
  png_write_end(png_, nullptr);
  return true;
}

// ---- reading ------------------------------------------------------------------------------

PngReader::PngReader() : buffer_(64 * 1024) {
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, no_warning);
  if (png_)
    info_ = png_create_info_struct(png_);
}

PngReader::~PngReader() {
  if (png_)
    png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
}

void PngReader::on_error(png_structp png, png_const_charp message) {
  auto *self = static_cast<PngReader *>(png_get_error_ptr(png));
  std::snprintf(self->error_, sizeof self->error_, "%s", message);
  png_longjmp(png, 1);
}

// libpng expects exactly n bytes, so a request may span refills: with 100 bytes left and 300 asked
// for, 100 are copied, the buffer is filled again, and 200 follow.
void PngReader::on_read(png_structp png, png_bytep data, png_size_t n) {
  auto *self = static_cast<PngReader *>(png_get_io_ptr(png));
  while (n > 0) {
    if (self->at_ == self->filled_) {
      long long got = -1;
      // offset_, not the descriptor's own position, says where to read, so another read on the
      // same descriptor in between cannot shift the data.
      if (host::seek_to(self->fd_, static_cast<std::uint64_t>(self->offset_)))
        got = host::read_full(self->fd_, self->buffer_.data(), self->buffer_.size());
      if (got < 0)
        png_error(png, std::strerror(errno));
      if (got == 0)
        png_error(png, "the file ends before the picture is whole");
      self->offset_ += got;
      self->at_ = 0;
      self->filled_ = static_cast<std::size_t>(got);
    }
    std::size_t take = std::min(n, self->filled_ - self->at_);
    std::memcpy(data, &self->buffer_[self->at_], take);
    self->at_ += take;
    data += take;
    n -= take;
  }
}

bool PngReader::open(int fd) {
  if (!png_ || !info_) {
    std::snprintf(error_, sizeof error_, "no memory for the PNG reader");
    return false;
  }
  fd_ = fd;
  png_byte signature[8] = {};
  // This read leaves offset_ at 0, so libpng gets the signature again through on_read and need not
  // be told to skip it.
  if (!host::pread_exact(fd, signature, sizeof signature, 0) ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    std::snprintf(error_, sizeof error_, "it does not start with the PNG signature");
    return false;
  }
  return read_head();
}

bool PngReader::read_head() {
  if (setjmp(png_jmpbuf(png_)))
    return false;
  png_set_read_fn(png_, this, on_read);
  // The head's sides are judged by the caller, against the file's size.
  png_set_user_limits(png_, kPngLargestSide, kPngLargestSide);
  png_set_chunk_malloc_max(png_, kChunkMemoryLimit);
  png_set_chunk_cache_max(png_, kAncillaryChunkLimit);
  // Every chunk but the ones a picture is made of (head, palette, transparency, data, end) is
  // skipped unread: libpng would otherwise hold a text chunk whole, whatever length it claims.
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // But for the plain text chunks (a tile sheet says there how many of its cells hold tiles),
  // kept as unknown chunks: those libpng holds only within the chunk memory limit, where its
  // own text handler would take a buffer of whatever length a chunk claims.
  static constexpr png_byte kText[] = "tEXt";
  // This must follow the blanket rule, which would otherwise overwrite the entry for tEXt. libpng
  // takes 5 bytes a name, so the literal's closing zero is part of the list.
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, kText, 1);
  png_read_info(png_, info_);
  keep_texts();
  // Taken before any conversion is set, so these describe the pixels as stored; raw_size() and
  // apply() rely on that.
  head_.width = png_get_image_width(png_, info_);
  head_.height = png_get_image_height(png_, info_);
  head_.bit_depth = png_get_bit_depth(png_, info_);
  head_.colour_type = png_get_color_type(png_, info_);
  head_.channels = png_get_channels(png_, info_);
  head_.interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
  head_.palette_alpha.fill(255);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png_, info_, &colours, &count) && colours) {
    head_.palette_size = std::min<int>(count, static_cast<int>(kPaletteColours));
    for (int n = 0; n < head_.palette_size; ++n)
      head_.palette[static_cast<std::size_t>(n)] = {colours[n].red, colours[n].green,
                                                    colours[n].blue};
  }
  head_.has_alpha = (head_.colour_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                    png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
  png_bytep alpha = nullptr;
  int alpha_count = 0;
  // For grey and RGB files tRNS names one transparent colour instead of a table of alphas, so
  // there only has_alpha tells of it.
  if (head_.colour_type == PNG_COLOR_TYPE_PALETTE &&
      png_get_tRNS(png_, info_, &alpha, &alpha_count, nullptr) && alpha)
    for (int n = 0; n < alpha_count && n < static_cast<int>(kPaletteColours); ++n)
      head_.palette_alpha[static_cast<std::size_t>(n)] = alpha[n];
  return true;
}

// A tEXt chunk: a keyword of 1 to 79 bytes, a zero byte, then the text.
void PngReader::keep_texts() {
  png_unknown_chunkp chunks = nullptr;
  int count = png_get_unknown_chunks(png_, info_, &chunks);
  for (int n = 0; n < count && chunks; ++n) {
    const png_unknown_chunk &chunk = chunks[n];
    if (std::memcmp(chunk.name, "tEXt", 4) != 0 || !chunk.data)
      continue;
    const char *data = reinterpret_cast<const char *>(chunk.data);
    const char *end = data + chunk.size;
    // "Title", a zero byte and "Hi" give the pair Title and Hi. A chunk without a zero byte or
    // with an empty keyword is dropped; an empty text is kept.
    const char *zero = std::find(data, end, '\0');
    if (zero != end && zero != data)
      head_.texts.emplace_back(std::string(data, zero), std::string(zero + 1, end));
  }
}

// Each row is one filter byte plus its bits rounded up to whole bytes: 10 pixels of 1 bit take 1 +
// (10 + 7) / 8 = 3 bytes, so 5 rows make 15.
unsigned long long PngReader::raw_size() const {
  unsigned long long bits_per_row = static_cast<unsigned long long>(head_.width) *
                                    static_cast<unsigned>(head_.channels * head_.bit_depth);
  return static_cast<unsigned long long>(head_.height) * (1 + (bits_per_row + 7) / 8);
}

bool PngReader::apply(Pixels pixels) {
  if (setjmp(png_jmpbuf(png_)))
    return false;
  if (pixels == Pixels::indexes) {
    // Indexes of fewer than 8 bits are spread to a byte each: at 2 bits, 0x1B becomes 0, 1, 2, 3.
    png_set_packing(png_);
  } else {
    if (head_.colour_type == PNG_COLOR_TYPE_PALETTE)
      png_set_palette_to_rgb(png_);
    if (head_.colour_type == PNG_COLOR_TYPE_GRAY && head_.bit_depth < 8)
      png_set_expand_gray_1_2_4_to_8(png_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS))
      png_set_tRNS_to_alpha(png_);
    if (head_.bit_depth == 16)
      png_set_scale_16(png_);
    if (head_.colour_type == PNG_COLOR_TYPE_GRAY || head_.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
      png_set_gray_to_rgb(png_);
    // The filler goes only to pixels still without alpha; a picture that has its own keeps it.
    png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(png_, info_);
  row_bytes_ = png_get_rowbytes(png_, info_);
  return true;
}

bool PngReader::start(Pixels pixels) {
  if (!apply(pixels))
    return false;
  // A 10-pixel row must be 40 bytes as RGBA or 10 as indexes. An 8-bit RGB file asked for as
  // indexes comes to 30 and is refused before any row is read.
  std::size_t expected = static_cast<std::size_t>(head_.width) * (pixels == Pixels::rgba ? 4 : 1);
  if (row_bytes_ != expected) {
    std::snprintf(error_, sizeof error_, "rows of %zu bytes where %zu were expected", row_bytes_,
                  expected);
    return false;
  }
  return true;
}

bool PngReader::read_row(std::uint8_t *row) {
  if (setjmp(png_jmpbuf(png_)))
    return false;
  png_read_row(png_, row, nullptr);
  return true;
}

bool PngReader::finish() {
  if (setjmp(png_jmpbuf(png_)))
    return false;
  // Reads on to the end chunk, so a file cut off behind its pixels fails here. With a null info,
  // what those chunks say is discarded.
  png_read_end(png_, nullptr);
  return true;
}

} // namespace rectool
