// rectool import: any PNG that libpng reads into a picture file (x, y, one palette index per
// pixel). An indexed PNG in the target palette keeps its indexes; any other PNG is quantised.
#include "commands/commands.hpp"
#include "failure.hpp"
#include "formats/picture.hpp"
#include "host/console.hpp"
#include "host/fd.hpp"
#include "host/path.hpp"
#include "host/process.hpp"
#include "host/status.hpp"
#include "output_file.hpp"
#include "picture_import.hpp"
#include "png_output.hpp"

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

// Owns the opened inputs for the whole run. The sources read through their descriptors, so the job
// must outlive the conversion.
struct ImportJob {
  RecordFile png;
  RecordFile palette_record;
  ImportSettings settings;
  std::string target;
};

// Turns a fault into its message and the failed status. A fault of the sink comes from writing the
// output and not from the PNG, so it adds no message about the PNG here.
int import_failed(const ImportJob &job, const PictureImport &import) {
  switch (import.fault()) {
  case PictureImport::Fault::not_png:
    return fail(job.png.path, "is not a PNG that can be read (%s)", import.error());
  case PictureImport::Fault::too_large:
    return fail(job.png.path, "is %u x %u pixels, larger than a picture can be (32767 x 32767)",
                import.width(), import.height());
  case PictureImport::Fault::forged:
    return fail(job.png.path,
                "says %u x %u pixels, more than a file of %lld bytes can hold (cut or forged)",
                import.width(), import.height(), static_cast<long long>(job.png.source.size));
  case PictureImport::Fault::broken:
    return fail(job.png.path, "is not a PNG that can be read whole (%s); %s left as it was",
                import.error(), job.target.c_str());
  case PictureImport::Fault::sink:
  case PictureImport::Fault::none:
    break;
  }
  return host::kExitFailed;
}

// Must come before the pixels, which follow the head in the file. The casts keep their values
// because import.open has refused a width or height above 32767 by then.
bool write_picture_head(OutputFile &out, const PictureImport &import) {
  formats::picture::Head head{static_cast<std::int16_t>(import.width()),
                              static_cast<std::int16_t>(import.height())};
  auto fields = formats::picture::encode_head(head);
  return out.write(fields.data(), fields.size());
}

// Kept indexes come first: an indexed PNG in the target palette is not dithered even under
// --dither fs, and the message says so.
const char *how_converted(const PictureImport &import, Dither dither) {
  if (import.keeps_indexes())
    return "indexes kept";
  return dither == Dither::none ? "nearest colours" : "nearest colours, dithered";
}

// "-": standard input, read to its end into a file without a name beside the output, so that
// the PNG can be measured and read as any file is.
bool open_standard_input(ImportJob &job) {
  // Set first because the refusals below name the input by it. job.target must be set too, since
  // its folder takes the spooled copy.
  job.png.path = "standard input";
  if (host::is_terminal(stdin))
    return fail(job.png.path, "is a terminal; pipe a PNG into it"), false;
  // A duplicate is handed over, so that descriptor 0 itself stays open whatever becomes of the
  // copy.
  host::Input in = host::spool_input(host::duplicate(0), host::folder_of(job.target));
  if (!in.fd)
    return fail(job.png.path, "%s", host::input_refusal(in).c_str()), false;
  job.png.fd = std::move(in.fd);
  // Made from the job's descriptor after the move, because in.fd no longer holds one.
  job.png.source = host::fd_source(job.png.fd.get());
  return true;
}

// The PNG is opened and judged before the output, so a file that is no PNG or is too large leaves
// the target alone. The pixels then pass straight from convert to the output, and a failure at any
// step returns before the commit.
int import_png(ImportJob &job) {
  PictureImport import;
  if (!import.open(job.png.fd.get(), static_cast<long long>(job.png.source.size), job.settings))
    return import_failed(job, import);
  OutputFile out;
  if (!out.open(job.target, file_ids({job.png.fd.get(), job.palette_record.fd.get()})) ||
      !write_picture_head(out, import))
    return host::kExitFailed;
  if (!import.convert(
          [&](const std::uint8_t *indexes, std::size_t n) { return out.write(indexes, n); }))
    return import_failed(job, import);
  if (!out.commit())
    return host::kExitFailed;
  host::print_text(stdout, "%s: %u x %u picture, %s\n", job.target.c_str(), import.width(),
                   import.height(), how_converted(import, job.settings.dither));
  return host::kExitOk;
}

} // namespace

// No --dither means the same as none. On a word it does not know it leaves dither unchanged and
// reports the two it takes.
bool dither_option(const Args &args, Dither &dither) {
  const std::string *text = args.value("--dither");
  if (!text || *text == "none")
    dither = Dither::none;
  else if (*text == "fs")
    dither = Dither::floyd_steinberg;
  else
    return fail("import", "--dither takes none or fs, not \"%s\"", text->c_str()), false;
  return true;
}

std::span<const OptionRule> import_options() {
  return kOptions;
}

int run_import(const Args &args) {
  if (args.files.size() != 2)
    return fail("import", "usage: rectool import IN.png OUT.pic [--palette RECORD] "
                          "[--dither none|fs] [--transparent INDEX]");
  ImportJob job;
  job.target = args.files[1];
  // Index 0 holds when --transparent is not given. The range of 0 to 255 lets the value fit the
  // 8-bit setting below.
  int transparent = 0;
  if (!dither_option(args, job.settings.dither) ||
      !int_option(args, "--transparent", 0, 255, transparent))
    return host::kExitFailed;
  job.settings.transparent = static_cast<std::uint8_t>(transparent);
  const Kind *no_kind = nullptr;
  // The name "-" chooses standard input, which needs job.target from above; any other name is
  // opened as a file, with no kind asked of it.
  if (args.files[0] == kStandardStream ? !open_standard_input(job)
                                       : !open_input(args.files[0], nullptr, job.png, no_kind))
    return host::kExitFailed;
  if (!chosen_palette(args, built_in_palette(), job.palette_record, job.settings.palette))
    return host::kExitFailed;
  return import_png(job);
}

} // namespace rectool
