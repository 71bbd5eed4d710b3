// What the picture commands share: the palette to draw in, the default name of an output, and
// a drawing written as a PNG file in place of the name given, with the line that says so.
#pragma once

#include "args.hpp"
#include "palette_levels.hpp"
#include "pictures/draw.hpp"
#include "pictures/image.hpp"
#include "pictures/png_write.hpp"
#include "quantise.hpp"
#include "record_reader.hpp"

#include <string>
#include <vector>

namespace rectool {

// The palette block of an image record; false after one line.
bool record_palette(const RecordFile &record, Palette &out);

// The palette that --palette names, if given; otherwise `fallback`. The record stays open (and
// held) in `holder`, so that no output may replace it. false after one line.
bool chosen_palette(const Args &args, const Palette &fallback, RecordFile &holder, Palette &out);

// True when the picture could be drawn; otherwise false after the line that says why.
bool drawn_or_said(const std::string &what, const PictureFault &fault);

// The last part of a path: a default output is named after its input, in the current folder.
std::string base_name(const std::string &path);

// Writes the image as a PNG file to target, beside it and renamed into place; the inputs'
// descriptors guard them from being replaced. Prints what it wrote. The target "-" is standard
// output, and nothing else is printed there. A transparent index (0 to 255, or -1 for none)
// shows as transparent. false after one line.
bool save_png(const std::string &target, const std::vector<int> &input_fds, IndexedImage &image,
              int scale, const Palette &palette, int transparent = -1, const PngTexts &texts = {});

// The dithering that --dither names (none when not given); false after one line.
bool dither_option(const Args &args, Dither &dither);

// The name "-": standard input or output, where a PNG is read or written.
inline constexpr const char *kStandardStream = "-";

} // namespace rectool
