/*
 * Writes each catalogue file through an OutputFile and counts it only once its commit succeeds, so
 * written() leaves out failures.
 */
#include "catalogue_files.hpp"

#include "failure.hpp"
#include "pictures/png_write.hpp"

namespace rectool::catalogue {

bool Files::png(const std::string &name, IndexedImage &image, const Palette &palette) {
  // Checked before the output is opened, so a picture that is too large creates no file.
  if (!png_fits(image, 1))
    return fail(folder_.name_of(name), "a picture of %lld x %lld pixels does not fit in a PNG",
                image.width, image.height),
           false;
  OutputFile out;
  if (!out.open_in(folder_, name, force_, inputs_))
    return false;
  std::string error;
  if (write_png(
          image, 1, palette,
          [&](const std::uint8_t *bytes, std::size_t n) { return out.write(bytes, n); },
          error) != PngWritten::whole) {
    // An empty error prints no line here, yet the file still fails.
    if (!error.empty())
      fail(folder_.name_of(name), "cannot be written (%s)", error.c_str());
    return false;
  }
  if (!out.commit())
    return false;
  ++written_;
  return true;
}

bool Files::file(const std::string &name, const std::function<bool(OutputFile &)> &fill) {
  OutputFile out;
  // The order matters: fill runs only on an opened file, and commit only after fill succeeds.
  if (!out.open_in(folder_, name, force_, inputs_) || !fill(out) || !out.commit())
    return false;
  ++written_;
  return true;
}

} // namespace rectool::catalogue
