// What png asks of a kind that holds pictures, and what the kind gives back: the drawing, the
// palette it is drawn in and the name of the output when -o names none.
#pragma once

#include "args.hpp"
#include "palette_levels.hpp"
#include "pictures/image.hpp"
#include "png_io.hpp"
#include "record_reader.hpp"

#include <functional>
#include <string>

namespace rectool {

struct DrawRequest {
  const RecordFile &file;
  const Args &args;  // --sheet, --font, --tiles and the like pick the drawing
  std::string entry; // as typed; empty when none was given
  int forced_width;  // --width, or 0
  // The palette to draw in: --palette's, else `own`; false after one line.
  std::function<bool(const Palette &own, Palette &out)> palette;
};

struct DrawnPicture {
  IndexedImage image;
  Palette palette{};
  std::string name; // in the current folder
  PngTexts texts;   // text chunks of the PNG
  // Said once the picture is written; its status ends the run. Empty: nothing to say.
  std::function<int()> after;
};

} // namespace rectool
