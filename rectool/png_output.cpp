/*
 * Connects image records, picture drawing and the PNG writer: it takes a palette out of a record,
 * puts a drawing's fault into words, and saves a finished picture. The PNG goes through an output
 * file that is committed only once the picture is whole. Failures end in one printed line and a
 * false result, so the caller only has to stop.
 */
#include "png_output.hpp"

#include "failure.hpp"
#include "kinds/image_head.hpp"
#include "kinds/kind.hpp"
#include "output_file.hpp"

#include "host/console.hpp"
#include "host/path.hpp"

#include <cstdio>

namespace rectool {

bool record_palette(const RecordFile &record, Palette &out) {
  ImageHead head;
  switch (read_image_head(record.source, head)) {
  case HeadRead::ok:
    break;
  case HeadRead::too_short:
    return fail(record.path, "is shorter than the 4380-byte head of an image record"), false;
  case HeadRead::read_failed:
    return fail(record.path, "cannot be read (%s)", reason()), false;
  }
  // Levels run from 0 to 63 and are checked before the conversion, so `out` changes only on
  // success.
  int beyond = first_colour_beyond_6bit(head.palette);
  if (beyond >= 0)
    return fail(record.path, "palette colour %d holds a level above 63", beyond), false;
  out = palette_from_levels(head.palette);
  return true;
}

bool chosen_palette(const Args &args, const Palette &fallback, RecordFile &holder, Palette &out) {
  const std::string *path = args.value("--palette");
  if (!path) {
    out = fallback;
    return true;
  }
  const Kind *kind = nullptr;
  if (!open_input(*path, nullptr, holder, kind))
    return false;
  // Kinds are told apart by address, not by content.
  if (kind != &kImageKind)
    return fail(*path, "is not an image record, so it has no palette to give"), false;
  return record_palette(holder, out);
}

bool drawn_or_said(const std::string &what, const PictureFault &fault) {
  using What = PictureFault::What;
  switch (fault.what) {
  case What::none:
    return true;
  case What::stream_cut:
    return fail(what, "the zero-run stream ends between a 0x00 and its count"), false;
  case What::read_failed:
    return fail(what, "cannot be read (%s)", reason()), false;
  case What::no_head:
    return fail(what, "holds %lld bytes, too few for the picture head", fault.bytes), false;
  // fault.bytes counts the 4-byte picture head too: 104 bytes are reported as 100 bytes of pixels.
  case What::head_mismatch:
    return fail(what,
                "the picture head says %d x %d, but %lld bytes of pixels follow "
                "(--width N draws them N to a row)",
                fault.x, fault.y, fault.bytes - 4),
           false;
  case What::empty:
    return fail(what, "the picture is empty (%d x %d)", fault.x, fault.y), false;
  }
  return false;
}

std::string base_name(const std::string &path) {
  return host::name_of(path);
}

bool save_png(const std::string &target, const std::vector<int> &input_fds, IndexedImage &image,
              int scale, const Palette &palette, int transparent, const PngTexts &texts) {
  // Checked before the output is opened, so a picture that is too large never touches the target.
  if (!png_fits(image, scale))
    return fail(target, "a picture of %lld x %lld pixels at scale %d does not fit in a PNG",
                image.width, image.height, scale),
           false;
  OutputFile out;
  bool to_stdout = target == kStandardStream;
  if (!(to_stdout ? out.open_stdout() : out.open(target, file_ids(input_fds))))
    return false;
  std::string error;
  PngWritten written = write_png(
      image, scale, palette,
      [&](const std::uint8_t *bytes, std::size_t n) { return out.write(bytes, n); }, error,
      transparent, texts);
  // An empty error means that the line has been printed already, as when out.write() fails, so
  // nothing is added. Returning here skips the commit.
  if (written != PngWritten::whole) {
    if (!error.empty())
      fail(target,
           written == PngWritten::not_begun ? "cannot be written (%s)"
                                            : "cannot be written (%s), left as it was",
           error.c_str());
    return false;
  }
  if (!out.commit())
    return false;
  // On standard output this line would land among the PNG's bytes. The size given is the scaled
  // one: 320 x 200 at scale 2 prints 640 x 400.
  if (!to_stdout)
    host::print_text(stdout, "%s: %lld x %lld pixels\n", target.c_str(), image.width * scale,
                     image.height * scale);
  return true;
}

} // namespace rectool
