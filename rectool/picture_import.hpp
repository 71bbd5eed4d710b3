// A PNG turned into the rows of a picture file: palette indexes, top row first. An indexed PNG
// whose colours are the target palette's keeps its indexes; any other is quantised.
//
// Rows stream from the PNG one at a time. An interlaced PNG finishes no row before its last
// pass, so each of its passes is read by a reader of its own, side by side: the file is
// decoded less than twice, and memory holds one row of each pass however large the picture.
#pragma once

#include "palette_levels.hpp"
#include "png_io.hpp"
#include "quantise.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rectool {

struct ImportSettings {
  Palette palette{};
  Dither dither = Dither::none;
  std::uint8_t transparent = 0;
};

// Takes one row of indexes; false to stop (having said why).
using IndexSink = std::function<bool(const std::uint8_t *indexes, std::size_t n)>;

inline constexpr std::uint32_t kLargestPictureSide = 32767;

class PictureImport {
public:
  enum class Fault { none, not_png, too_large, forged, broken, sink };

  // Reads the PNG's head and judges it against the file's size; false with fault() set.
  bool open(int fd, long long file_size, const ImportSettings &settings);
  std::uint32_t width() const { return reader_.head().width; }
  std::uint32_t height() const { return reader_.head().height; }
  bool keeps_indexes() const { return keeps_indexes_; }
  const PngHead &head() const { return reader_.head(); }

  // Every row in order into sink, then the chunks behind the image data.
  bool convert(const IndexSink &sink);

  Fault fault() const { return fault_; }
  // What libpng said, for not_png and broken.
  const char *error() const { return error_.c_str(); }

private:
  bool failed(Fault fault, const PngReader &reader);
  bool stream_rows(const IndexSink &sink);
  bool interlaced_rows(const IndexSink &sink);
  bool pass_is_empty(int pass) const;
  bool skip_to_pass(PngReader &reader, int pass);
  void to_indexes(const std::uint8_t *pixels, std::uint8_t *indexes);

  int fd_ = -1;
  long long file_size_ = 0;
  ImportSettings settings_;
  PngReader reader_;
  bool keeps_indexes_ = false;
  std::unique_ptr<Quantiser> quantiser_;
  Fault fault_ = Fault::none;
  std::string error_;
};

} // namespace rectool
