// The head of an image record as the picture commands take it: its font and its palette.
#pragma once

#include "palette_levels.hpp"
#include "pictures/draw.hpp"

#include "formats/source.hpp"

namespace rectool {

struct ImageHead {
  FontBlock font{};
  PaletteLevels palette{};
};

enum class HeadRead { ok, too_short, read_failed };
HeadRead read_image_head(const formats::Source &source, ImageHead &head);

} // namespace rectool
