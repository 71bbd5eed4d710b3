#include "catalogue_files.hpp"

#include "failure.hpp"
#include "png_io.hpp"

#include <vector>

namespace rectool::catalogue {

namespace {

constexpr long long kLargestSide = 0x7FFFFFFF;

bool png_failed(const OutputFolder &folder, const std::string &name, const PngWriter &writer) {
  if (*writer.error())
    fail(folder.name_of(name), "cannot be written (%s)", writer.error());
  return false;
}

} // namespace

bool Files::png(const std::string &name, long long width, long long height, const Palette &palette,
                const Rows &rows) {
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
    return fail(folder_.name_of(name), "a picture of %lld x %lld pixels does not fit in a PNG",
                width, height),
           false;
  OutputFile out;
  if (!out.open_in(folder_, name, force_, inputs_))
    return false;
  PngWriter writer;
  if (!writer.start(out, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    palette))
    return png_failed(folder_, name, writer);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  for (long long y = 0; y < height; ++y) {
    if (!rows(row.data()))
      return false;
    if (!writer.write_row(row.data()))
      return png_failed(folder_, name, writer);
  }
  if (!writer.finish())
    return png_failed(folder_, name, writer);
  if (!out.commit())
    return false;
  ++written_;
  return true;
}

bool Files::file(const std::string &name, const std::function<bool(OutputFile &)> &fill) {
  OutputFile out;
  if (!out.open_in(folder_, name, force_, inputs_) || !fill(out) || !out.commit())
    return false;
  ++written_;
  return true;
}

} // namespace rectool::catalogue
