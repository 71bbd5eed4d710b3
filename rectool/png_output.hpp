// What the picture commands share: opening inputs, choosing the palette, and writing an
// indexed PNG row by row, each pixel scale x scale.
#pragma once

#include "args.hpp"
#include "palette_levels.hpp"
#include "quantise.hpp"
#include "record_reader.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rectool {

// The palette block of an image record; false after one line.
bool record_palette(const RecordFile &record, Palette &out);

// The palette that --palette names, if given; otherwise `fallback`. The record stays open (and
// held) in `holder`, so that no output may replace it. false after one line.
bool chosen_palette(const Args &args, const Palette &fallback, RecordFile &holder, Palette &out);

// The dithering that --dither names (none when not given); false after one line.
bool dither_option(const Args &args, Dither &dither);

// The last part of a path.
std::string base_name(const std::string &path);

inline constexpr int kMaxScale = 16;

// Fills one row of `width` palette indexes, rows in order from the top; false after one line.
using RowFill = std::function<bool(std::uint8_t *row)>;

// Writes a width x height picture, each pixel repeated scale x scale, to target beside it and
// renamed into place; the inputs' descriptors guard them from being replaced. Prints what it
// wrote. The target "-" is standard output, and nothing else is printed there. A transparent
// index (0 to 255, or -1 for none) shows as transparent. false after one line.
bool write_indexed_png(const std::string &target, const std::vector<int> &input_fds,
                       long long width, long long height, int scale, const Palette &palette,
                       const RowFill &fill, int transparent = -1);

// The name "-": standard input or output, where a PNG is read or written.
inline constexpr const char *kStandardStream = "-";

} // namespace rectool
