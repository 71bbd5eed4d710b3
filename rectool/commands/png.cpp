// rectool png: a picture, a contact sheet or the font of an image record, a loose picture
// file, or a map (or its tile set) of a map record, as an indexed PNG. The kind draws
// (kinds/); this writes the drawing.
#include "commands/commands.hpp"
#include "failure.hpp"
#include "kinds/drawing.hpp"
#include "kinds/kind.hpp"
#include "png_output.hpp"

#include "host/status.hpp"

#include <vector>

namespace rectool {

namespace {

constexpr OptionRule kOptions[] = {
    {"-o", true},      {"--scale", true},  {"--palette", true},
    {"--kind", true},  {"--width", true},  {"--sheet", false},
    {"--font", false}, {"--tiles", false}, {"--transparent", true},
};

bool draws(const Kind &kind) {
  return kind.draw != nullptr;
}

// What the run reads: the file, and the record whose palette --palette takes.
struct Inputs {
  RecordFile file;
  RecordFile palette_record;

  std::vector<int> fds() const {
    std::vector<int> out{file.fd.get()};
    if (palette_record.fd)
      out.push_back(palette_record.fd.get());
    return out;
  }
};

// The numbers the options give.
struct Settings {
  int scale = 1;
  int forced_width = 0;
  int transparent = -1; // the index that --transparent makes transparent
};

int draw_and_save(const Args &args, const Kind &kind, Inputs &inputs, const Settings &settings) {
  DrawRequest request{inputs.file, args, args.files.size() == 2 ? args.files[1] : "",
                      settings.forced_width, [&](const Palette &own, Palette &out) {
                        return chosen_palette(args, own, inputs.palette_record, out);
                      }};
  DrawnPicture drawing;
  if (!kind.draw(request, drawing))
    return host::kExitFailed;
  const std::string *target = args.value("-o");
  if (!save_png(target ? *target : drawing.name, inputs.fds(), drawing.image, settings.scale,
                drawing.palette, settings.transparent, drawing.texts))
    return host::kExitFailed;
  return drawing.after ? drawing.after() : host::kExitOk;
}

} // namespace

std::span<const OptionRule> png_options() {
  return kOptions;
}

int run_png(const Args &args) {
  if (args.files.empty() || args.files.size() > 2)
    return fail("png", "usage: rectool png FILE [ENTRY] [-o OUT.png] [--scale N] "
                       "[--palette RECORD]");
  Settings settings;
  if (!int_option(args, "--transparent", 0, 255, settings.transparent) ||
      !int_option(args, "--scale", 1, kMaxScale, settings.scale) ||
      !int_option(args, "--width", 1, 0x7FFFFFFF / kMaxScale, settings.forced_width))
    return host::kExitFailed;
  Inputs inputs;
  const Kind *forced = nullptr, *kind = nullptr;
  if (!kind_option(args, "png", draws, forced) ||
      !open_input(args.files[0], forced, inputs.file, kind))
    return host::kExitFailed;
  if (!kind)
    return fail(inputs.file.path, "is neither an image nor a map record (a loose picture file "
                                  "needs --kind picture)");
  if (!kind->draw)
    return fail(inputs.file.path, "is a %s, which holds no pictures",
                std::string(kind->title).c_str());
  return draw_and_save(args, *kind, inputs, settings);
}

} // namespace rectool
