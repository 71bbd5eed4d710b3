#include "png_output.hpp"

#include "failure.hpp"
#include "png_io.hpp"
#include "record_access.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace rectool {

bool open_input_file(const std::string &path, InputFile &in) {
  in.path = path;
  // Without blocking, so that a pipe with no writer is refused rather than waited on.
  in.fd = host::Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!in.fd || ::fstat(in.fd.get(), &st) != 0)
    return fail(path, "cannot be read (%s)", reason()), false;
  if (!S_ISREG(st.st_mode))
    return fail(path, "is not a regular file; rectool reads files it can seek in"), false;
  int flags = ::fcntl(in.fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(in.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail(path, "cannot be read (%s)", reason()), false;
  in.size = static_cast<long long>(st.st_size);
  return true;
}

bool record_palette(const InputFile &record, Palette &out) {
  ImageHead head;
  switch (read_image_head(record.fd.get(), head)) {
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

bool chosen_palette(const Args &args, const Palette &fallback, InputFile &holder, Palette &out) {
  const std::string *path = args.value("--palette");
  if (!path) {
    out = fallback;
    return true;
  }
  if (!open_input_file(*path, holder))
    return false;
  if (kind_of(holder.fd.get()) != Kind::image)
    return fail(*path, "is not an image record, so it has no palette to give"), false;
  return record_palette(holder, out);
}

std::string base_name(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
                       const RowFill &fill) {
  if (width <= 0 || height <= 0 || width * scale > kPngLargestSide ||
      height * scale > kPngLargestSide)
    return fail(target, "a picture of %lld x %lld pixels at scale %d does not fit in a PNG", width,
                height, scale),
           false;
  OutputFile out;
  if (!out.open(target, input_fds.data(), input_fds.size()))
    return false;
  PngWriter writer;
  if (!writer.start(out, static_cast<std::uint32_t>(width * scale),
                    static_cast<std::uint32_t>(height * scale), palette)) {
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
  std::printf("%s: %lld x %lld pixels\n", target.c_str(), width * scale, height * scale);
  return true;
}

} // namespace rectool
