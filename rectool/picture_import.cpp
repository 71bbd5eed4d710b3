#include "picture_import.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace rectool {

namespace {

// Deflate packs at most about 1032 bytes into one; a head that promises more image data than
// that from the whole file is a cut or forged one, and nothing is allocated for it.
constexpr unsigned long long kDeflateLargestRatio = 1032;
constexpr unsigned long long kPngOverhead = 4096;

// The rows of an interlaced picture held at once, at most.
constexpr std::size_t kBandBytes = 64u << 20;

constexpr int kPasses = 7;

// An indexed PNG whose every colour is the target palette's colour of the same index, after
// the step from 8-bit values to 6-bit levels.
bool palette_matches(const PngHead &head, const Palette &palette) {
  if (head.colour_type != PNG_COLOR_TYPE_PALETTE || head.palette_size == 0)
    return false;
  auto same = [](std::uint8_t png, std::uint8_t target) {
    return level_to_8bit(level_from_8bit(png)) == target;
  };
  for (int n = 0; n < head.palette_size; ++n) {
    const Rgb8 &c = head.palette[static_cast<std::size_t>(n)];
    const Rgb8 &p = palette[static_cast<std::size_t>(n)];
    if (!same(c.r, p.r) || !same(c.g, p.g) || !same(c.b, p.b))
      return false;
  }
  return true;
}

PngReader::Pixels pixels_for(bool keeps_indexes) {
  return keeps_indexes ? PngReader::Pixels::indexes : PngReader::Pixels::rgba;
}

} // namespace

bool PictureImport::failed(Fault fault, const PngReader &reader) {
  fault_ = fault;
  error_ = reader.error();
  return false;
}

bool PictureImport::open(int fd, long long file_size, const ImportSettings &settings) {
  fd_ = fd;
  file_size_ = file_size;
  settings_ = settings;
  if (!reader_.open(fd))
    return failed(Fault::not_png, reader_);
  const PngHead &head = reader_.head();
  if (head.width > kLargestPictureSide || head.height > kLargestPictureSide)
    return failed(Fault::too_large, reader_);
  unsigned long long room =
      static_cast<unsigned long long>(file_size) * kDeflateLargestRatio + kPngOverhead;
  if (reader_.raw_size() > room)
    return failed(Fault::forged, reader_);
  keeps_indexes_ = palette_matches(head, settings.palette);
  if (!reader_.start(pixels_for(keeps_indexes_)))
    return failed(Fault::not_png, reader_);
  if (!keeps_indexes_)
    quantiser_ = std::make_unique<Quantiser>(settings.palette, settings.dither,
                                             settings.transparent, head.width, head.has_alpha);
  return true;
}

void PictureImport::to_indexes(const std::uint8_t *pixels, std::uint8_t *indexes) {
  if (quantiser_) {
    quantiser_->quantise_row(pixels, indexes);
    return;
  }
  const PngHead &head = reader_.head();
  for (std::size_t x = 0; x < head.width; ++x)
    indexes[x] = head.palette_alpha[pixels[x]] < kOpaqueFrom ? settings_.transparent : pixels[x];
}

bool PictureImport::convert(const IndexSink &sink) {
  bool rows = reader_.head().interlaced ? interlaced_rows(sink) : stream_rows(sink);
  if (!rows)
    return false;
  if (!reader_.finish())
    return failed(Fault::broken, reader_);
  return true;
}

bool PictureImport::stream_rows(const IndexSink &sink) {
  std::vector<std::uint8_t> pixels(reader_.row_bytes()), indexes(width());
  for (std::uint32_t y = 0; y < height(); ++y) {
    if (!reader_.read_row(pixels.data()))
      return failed(Fault::broken, reader_);
    to_indexes(pixels.data(), indexes.data());
    if (!sink(indexes.data(), indexes.size()))
      return fault_ = Fault::sink, false;
  }
  return true;
}

// Reads every pass of the picture from the start of the file and keeps the pixels of rows
// [first, first + rows) in band.
bool PictureImport::gather_band(std::uint32_t first, std::uint32_t rows,
                                std::vector<std::uint8_t> &band) {
  PngReader reader;
  PngReader *source = &reader_;
  if (first > 0) {
    // The first band reads on from the head already read; later ones read the file again.
    if (!reader.open(fd_) || !reader.start(pixels_for(keeps_indexes_)))
      return failed(Fault::broken, reader);
    source = &reader;
  }
  std::size_t pixel_bytes = keeps_indexes_ ? 1 : 4;
  std::vector<std::uint8_t> row(source->row_bytes());
  for (int pass = 0; pass < kPasses; ++pass) {
    std::uint32_t cols = PNG_PASS_COLS(width(), pass), pass_rows = PNG_PASS_ROWS(height(), pass);
    if (cols == 0)
      continue;
    for (std::uint32_t py = 0; py < pass_rows; ++py) {
      if (!source->read_row(row.data()))
        return failed(Fault::broken, *source);
      std::uint32_t y = PNG_ROW_FROM_PASS_ROW(py, pass);
      if (y < first || y >= first + rows)
        continue;
      std::uint8_t *out = &band[static_cast<std::size_t>(y - first) * width() * pixel_bytes];
      for (std::uint32_t px = 0; px < cols; ++px)
        std::copy_n(&row[px * pixel_bytes], pixel_bytes,
                    out + static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(px, pass)) * pixel_bytes);
    }
  }
  return first == 0 || reader.finish() || failed(Fault::broken, reader);
}

bool PictureImport::interlaced_rows(const IndexSink &sink) {
  std::size_t row_size = static_cast<std::size_t>(width()) * (keeps_indexes_ ? 1 : 4);
  auto band_rows = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(row_size, 1), 1, height()));
  std::vector<std::uint8_t> band(row_size * band_rows), indexes(width());
  for (std::uint32_t first = 0; first < height(); first += band_rows) {
    std::uint32_t rows = std::min(band_rows, height() - first);
    if (!gather_band(first, rows, band))
      return false;
    for (std::uint32_t y = 0; y < rows; ++y) {
      to_indexes(&band[y * row_size], indexes.data());
      if (!sink(indexes.data(), indexes.size()))
        return fault_ = Fault::sink, false;
    }
  }
  return true;
}

} // namespace rectool
