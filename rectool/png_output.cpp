#include "png_output.hpp"

#include "failure.hpp"
#include "png_io.hpp"
#include "record_access.hpp"

#include "host/path.hpp"

#include <cstdio>
#include <cstring>

namespace rectool {

bool record_palette(const RecordFile &record, Palette &out) {
  ImageHead head;
  switch (read_image_head(record, head)) {
  case HeadRead::ok:
    break;
  case HeadRead::too_short:
    return fail(record.path, "is shorter than the 4380-byte head of an image record"), false;
  case HeadRead::read_failed:
    return fail(record.path, "cannot be read (%s)", reason()), false;
  }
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
  std::optional<FileKind> kind;
  if (!open_input(*path, std::nullopt, holder, kind))
    return false;
  if (kind != FileKind::image)
    return fail(*path, "is not an image record, so it has no palette to give"), false;
  return record_palette(holder, out);
}

std::string base_name(const std::string &path) {
  return host::name_of(path);
}

namespace {

constexpr long long kPngLargestSide = 0x7FFFFFFF;

bool write_rows(PngWriter &writer, const std::string &target, long long width, long long height,
                int scale, const RowFill &fill) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width * scale));
  for (long long y = 0; y < height; ++y) {
    if (!fill(row.data()))
      return false;
    const std::uint8_t *out = row.data();
    if (scale > 1) {
      for (std::size_t x = 0; x < row.size(); ++x)
        std::memset(&scaled[x * static_cast<std::size_t>(scale)], row[x],
                    static_cast<std::size_t>(scale));
      out = scaled.data();
    }
    for (int copy = 0; copy < scale; ++copy)
      if (!writer.write_row(out)) {
        if (*writer.error())
          fail(target, "cannot be written (%s), left as it was", writer.error());
        return false;
      }
  }
  return true;
}

} // namespace

bool write_indexed_png(const std::string &target, const std::vector<int> &input_fds,
                       long long width, long long height, int scale, const Palette &palette,
                       const RowFill &fill, int transparent) {
  if (width <= 0 || height <= 0 || width * scale > kPngLargestSide ||
      height * scale > kPngLargestSide)
    return fail(target, "a picture of %lld x %lld pixels at scale %d does not fit in a PNG", width,
                height, scale),
           false;
  OutputFile out;
  bool to_stdout = target == kStandardStream;
  if (!(to_stdout ? out.open_stdout() : out.open(target, file_ids(input_fds))))
    return false;
  PngWriter writer;
  if (!writer.start(out, static_cast<std::uint32_t>(width * scale),
                    static_cast<std::uint32_t>(height * scale), palette, transparent)) {
    if (*writer.error())
      fail(target, "cannot be written (%s)", writer.error());
    return false;
  }
  if (!write_rows(writer, target, width, height, scale, fill))
    return false;
  if (!writer.finish()) {
    if (*writer.error())
      fail(target, "cannot be written (%s), left as it was", writer.error());
    return false;
  }
  if (!out.commit())
    return false;
  if (!to_stdout)
    std::printf("%s: %lld x %lld pixels\n", target.c_str(), width * scale, height * scale);
  return true;
}

} // namespace rectool
