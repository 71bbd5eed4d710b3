#include "picture_import.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace rectool {

namespace {

// Deflate packs at most about 1032 bytes into one; a head that promises more image data than
// that from the whole file is a cut or forged one, and nothing is allocated for it.
constexpr unsigned long long kDeflateLargestRatio = 1032;
constexpr unsigned long long kPngOverhead = 4096;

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

bool PictureImport::pass_is_empty(int pass) const {
  return PNG_PASS_COLS(width(), pass) == 0 || PNG_PASS_ROWS(height(), pass) == 0;
}

// Reads and drops the rows of every pass before `pass`, as the file holds them first.
bool PictureImport::skip_to_pass(PngReader &reader, int pass) {
  std::vector<std::uint8_t> row(reader.row_bytes());
  for (int before = 0; before < pass; ++before) {
    if (PNG_PASS_COLS(width(), before) == 0)
      continue;
    for (std::uint32_t py = 0; py < PNG_PASS_ROWS(height(), before); ++py)
      if (!reader.read_row(row.data()))
        return failed(Fault::broken, reader);
  }
  return true;
}

// The rows of an interlaced picture come in order from one reader per pass, each standing at
// the start of its pass: every output row takes the next row of each pass that holds part of
// it. The readers together decode the file less than twice (a pass's reader decodes only the
// passes before it, and those hold at most half the data), and each holds one row, so neither
// time nor memory grows faster than the picture. The reader of the last pass is the one that
// read the head; it alone reads to the end of the data, and finish() goes on from there.
bool PictureImport::interlaced_rows(const IndexSink &sink) {
  std::array<PngReader *, kPasses> readers{};
  std::array<std::unique_ptr<PngReader>, kPasses> own;
  int last = kPasses - 1;
  while (last > 0 && pass_is_empty(last))
    --last;
  for (int pass = 0; pass <= last; ++pass) {
    if (pass_is_empty(pass))
      continue;
    if (pass == last) {
      readers[pass] = &reader_;
    } else {
      own[pass] = std::make_unique<PngReader>();
      if (!own[pass]->open(fd_) || !own[pass]->start(pixels_for(keeps_indexes_)))
        return failed(Fault::broken, *own[pass]);
      readers[pass] = own[pass].get();
    }
    if (!skip_to_pass(*readers[pass], pass))
      return false;
  }
  std::size_t pixel_bytes = keeps_indexes_ ? 1 : 4;
  std::vector<std::uint8_t> pass_row(reader_.row_bytes());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width()) * pixel_bytes), indexes(width());
  for (std::uint32_t y = 0; y < height(); ++y) {
    for (int pass = 0; pass <= last; ++pass) {
      if (readers[pass] == nullptr || !PNG_ROW_IN_INTERLACE_PASS(y, pass))
        continue;
      if (!readers[pass]->read_row(pass_row.data()))
        return failed(Fault::broken, *readers[pass]);
      for (std::uint32_t px = 0; px < PNG_PASS_COLS(width(), pass); ++px)
        std::copy_n(&pass_row[px * pixel_bytes], pixel_bytes,
                    &row[static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(px, pass)) * pixel_bytes]);
    }
    to_indexes(row.data(), indexes.data());
    if (!sink(indexes.data(), indexes.size()))
      return fault_ = Fault::sink, false;
  }
  return true;
}

} // namespace rectool
