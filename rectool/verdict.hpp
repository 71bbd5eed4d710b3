// What a reading command judges of a file: where it breaks, and what it holds.
#pragma once

#include "formats/fault.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace rectool {

// What the game will meet that breaks no rule of the layout: its line, "picture 3 (HERO)
// holds a PNG file, not a picture", and the entries it concerns, so that a reader can show it
// beside them (none: the file as a whole).
struct Finding {
  std::string text;
  formats::Section section = formats::Section::none; // of a sound record's entries
  std::vector<std::uint32_t> entries = {};
};

struct Verdict {
  formats::Break broken;
  std::string summary; // "sound record, 3 melodies, 12 sounds"
  std::vector<Finding> findings = {};
};

} // namespace rectool
