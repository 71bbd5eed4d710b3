// rectool import: any PNG that libpng reads into a picture file (x, y, one palette index per
// pixel). An indexed PNG in the target palette keeps its indexes; any other PNG is quantised.
#include "commands.hpp"
#include "failure.hpp"
#include "host/le.hpp"
#include "host/status.hpp"
#include "output_file.hpp"
#include "png_io.hpp"
#include "png_output.hpp"
#include "quantise.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <vector>

namespace rectool {

namespace {

constexpr OptionRule kOptions[] = {
    {"--palette", true},
    {"--dither", true},
    {"--transparent", true},
};

// The int fields of the picture head.
constexpr std::uint32_t kLargestSide = 32767;
// Deflate packs at most about 1032 bytes into one; a head that promises more image data than
// that from the whole file is a cut or forged one, and nothing is allocated for it.
constexpr unsigned long long kDeflateLargestRatio = 1032;
// Room on top of the ratio, so that a very small file is not held to its compressed size alone.
constexpr unsigned long long kPngOverhead = 4096;

// All that one run needs: run_import fills it from the arguments, and import_png then works from
// it alone. palette_record may hold no open descriptor, so its fd must be tested before use.
struct ImportJob {
  InputFile png;
  InputFile palette_record;
  Palette palette{};
  Dither dither = Dither::none;
  // int_option keeps this within 0 to 255, so RowConverter can narrow it to a byte without loss.
  int transparent = 0;
  std::string target;
};

// On an unknown word the error is told here, and the comma expression drops what fail returns to
// give false. The caller only has to pass on the failed status.
bool dither_option(const Args &args, Dither &dither) {
  const std::string *text = args.value("--dither");
  if (!text || *text == "none")
    dither = Dither::none;
  else if (*text == "fs")
    dither = Dither::floyd_steinberg;
  else
    return fail("rectool import", "--dither takes none or fs, not \"%s\"", text->c_str()), false;
  return true;
}

// Runs on the head alone, before the reader is started, a row buffer is sized or the output is
// opened. The side limit also guards write_picture_head, which casts both sides to 16 bits.
bool head_is_plausible(const ImportJob &job, const PngReader &reader) {
  const PngHead &head = reader.head();
  if (head.width > kLargestSide || head.height > kLargestSide)
    return fail(job.png.path, "is %u x %u pixels, larger than a picture can be (32767 x 32767)",
                head.width, head.height),
           false;
  // The cast comes first so that the product is worked out in 64 bits. A file of 1000 bytes gets
  // 1000 * 1032 + 4096 = 1036096 bytes of room, and a head that needs more raw data is refused.
  unsigned long long room =
      static_cast<unsigned long long>(job.png.size) * kDeflateLargestRatio + kPngOverhead;
  if (reader.raw_size() > room)
    return fail(job.png.path,
                "says %u x %u pixels, more than a file of %lld bytes can hold (cut or forged)",
                head.width, head.height, job.png.size),
           false;
  return true;
}

// An indexed PNG whose every colour is the target palette's colour of the same index.
bool keeps_indexes(const PngHead &head, const Palette &palette) {
  if (head.colour_type != PNG_COLOR_TYPE_PALETTE || head.palette_size == 0)
    return false;
  // Only the colours the PNG defines are compared. A PNG of 16 colours keeps its indexes when they
  // equal the first 16 of the target, whatever the target holds after them.
  for (int n = 0; n < head.palette_size; ++n) {
    const Rgb8 &c = head.palette[static_cast<std::size_t>(n)];
    const Rgb8 &p = palette[static_cast<std::size_t>(n)];
    // The PNG's colour goes to a palette level and back before it is compared, so a shade that
    // rounds to the target's level still counts as equal. The target's colour is compared as it
    // stands, so it must already be a value that level_to_8bit gives.
    if (level_to_8bit(level_from_8bit(c.r)) != p.r || level_to_8bit(level_from_8bit(c.g)) != p.g ||
        level_to_8bit(level_from_8bit(c.b)) != p.b)
      return false;
  }
  return true;
}

// Turns rows of the PNG's pixels into rows of palette indexes.
class RowConverter {
public:
  // The indexes flag must be the one that picked the pixel form in PngReader::start, because it
  // decides whether convert reads a row as palette indexes or as RGBA.
  RowConverter(const ImportJob &job, const PngHead &head, bool indexes)
      : indexes_(indexes), transparent_(static_cast<std::uint8_t>(job.transparent)),
        alpha_(head.palette_alpha) {
    if (!indexes)
      quantiser_.emplace(job.palette, job.dither, transparent_, head.width);
  }
  // The width counts only when indexes are kept; the quantiser was given the row's width when it
  // was built. The output must have room for one byte per pixel.
  void convert(const std::uint8_t *in, std::uint8_t *out, std::size_t width) {
    if (!indexes_) {
      // Floyd-Steinberg carries its error down into the next row, so rows must be passed once
      // each, from top to bottom.
      quantiser_->quantise_row(in, out);
      return;
    }
    // Transparency in an indexed PNG belongs to the palette entry. With --transparent 0, a pixel
    // of index 7 becomes 0 if alpha_[7] is below kOpaqueFrom, and stays 7 otherwise.
    for (std::size_t x = 0; x < width; ++x)
      out[x] = alpha_[in[x]] < kOpaqueFrom ? transparent_ : in[x];
  }

private:
  bool indexes_;
  std::uint8_t transparent_;
  std::array<std::uint8_t, kPaletteColours> alpha_;
  // Empty when indexes are kept, so convert must test indexes_ before using it.
  std::optional<Quantiser> quantiser_;
};

// For failures after the output is opened but before commit, which is why the message can say that
// the target is unchanged.
bool png_failed(const ImportJob &job, const PngReader &reader) {
  return fail(job.png.path, "is not a PNG that can be read whole (%s); %s left as it was",
              reader.error(), job.target.c_str()),
         false;
}

// A 320 x 200 picture has 320 in the first two bytes and 200 in the last two. The pixel rows
// follow at once, so this must be the first write.
bool write_picture_head(OutputFile &out, const PngHead &head) {
  std::uint8_t fields[4];
  host::put_u16(fields, static_cast<std::uint16_t>(head.width));
  host::put_u16(fields + 2, static_cast<std::uint16_t>(head.height));
  return out.write(fields, sizeof fields);
}

// Rows one at a time, straight from the PNG into the picture file.
bool stream_rows(const ImportJob &job, PngReader &reader, RowConverter &convert, OutputFile &out) {
  const PngHead &head = reader.head();
  // One row in and one row out are all that is held, so memory grows with the width and not with
  // the height. row_bytes depends on the pixel form, so the reader must be started by now.
  std::vector<std::uint8_t> in(reader.row_bytes()), indexes(head.width);
  for (std::uint32_t y = 0; y < head.height; ++y) {
    if (!reader.read_row(in.data()))
      return png_failed(job, reader);
    convert.convert(in.data(), indexes.data(), head.width);
    if (!out.write(indexes.data(), indexes.size()))
      return false;
  }
  return true;
}

// An interlaced PNG gives its rows only once its last pass is read: it is held whole.
bool whole_image_rows(const ImportJob &job, PngReader &reader, RowConverter &convert,
                      OutputFile &out) {
  const PngHead &head = reader.head();
  std::vector<std::uint8_t> image, indexes(head.width);
  try {
    // This may be the largest allocation of the run, so running out of memory here is turned into
    // an ordinary failure message.
    image.resize(reader.row_bytes() * head.height);
  } catch (const std::bad_alloc &) {
    return fail(job.png.path, "is interlaced and too large to be held (%u x %u pixels)", head.width,
                head.height),
           false;
  }
  if (!reader.read_image(image.data()))
    return png_failed(job, reader);
  // The rows now lie in order, row_bytes apart, so the conversion is the same as in stream_rows.
  for (std::uint32_t y = 0; y < head.height; ++y) {
    convert.convert(&image[y * reader.row_bytes()], indexes.data(), head.width);
    if (!out.write(indexes.data(), indexes.size()))
      return false;
  }
  return true;
}

// The steps depend on their order: the head is checked before anything is sized by it, the pixel
// form is chosen before start, and the output is committed only after the whole PNG has been read.
int import_png(ImportJob &job) {
  PngReader reader;
  if (!reader.open(job.png.fd.get()))
    return fail(job.png.path, "is not a PNG that can be read (%s)", reader.error());
  if (!head_is_plausible(job, reader))
    return host::kExitFailed;
  const PngHead &head = reader.head();
  bool indexes = keeps_indexes(head, job.palette);
  if (!reader.start(indexes ? PngReader::Pixels::indexes : PngReader::Pixels::rgba))
    return fail(job.png.path, "is not a PNG that can be read (%s)", reader.error());
  OutputFile out;
  // The palette record counts as an input only when one was opened. Otherwise the count of 1 keeps
  // the -1 in the second place out of use.
  int inputs[] = {job.png.fd.get(), job.palette_record.fd ? job.palette_record.fd.get() : -1};
  if (!out.open(job.target, inputs, job.palette_record.fd ? 2 : 1))
    return host::kExitFailed;
  RowConverter convert(job, head, indexes);
  if (!write_picture_head(out, head))
    return host::kExitFailed;
  bool rows = head.interlaced ? whole_image_rows(job, reader, convert, out)
                              : stream_rows(job, reader, convert, out);
  if (!rows)
    return host::kExitFailed;
  // The end of the PNG is checked after the last row and before commit, so a file that fails there
  // does not become a finished picture even though all its rows were written.
  if (!reader.finish())
    return png_failed(job, reader), host::kExitFailed;
  if (!out.commit())
    return host::kExitFailed;
  // Kept indexes are named first because --dither has no effect on them.
  std::printf("%s: %u x %u picture, %s\n", job.target.c_str(), head.width, head.height,
              indexes                      ? "indexes kept"
              : job.dither == Dither::none ? "nearest colours"
                                           : "nearest colours, dithered");
  return host::kExitOk;
}

} // namespace

std::span<const OptionRule> import_options() {
  return kOptions;
}

// Both options are checked before a file is opened, so a mistyped value fails without touching the
// input or the output.
int run_import(const Args &args) {
  if (args.files.size() != 2)
    return fail("rectool import", "usage: rectool import IN.png OUT.pic [--palette RECORD] "
                                  "[--dither none|fs] [--transparent INDEX]");
  ImportJob job;
  job.target = args.files[1];
  if (!dither_option(args, job.dither) ||
      !int_option(args, "--transparent", 0, 255, job.transparent))
    return host::kExitFailed;
  if (!open_input_file(args.files[0], job.png))
    return host::kExitFailed;
  if (!chosen_palette(args, built_in_palette(), job.palette_record, job.palette))
    return host::kExitFailed;
  return import_png(job);
}

} // namespace rectool
