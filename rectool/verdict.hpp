// What a reading command judges of a file: where it breaks, and what it holds.
#pragma once

#include "formats/fault.hpp"

#include <string>
#include <vector>

namespace rectool {

struct Verdict {
  formats::Break broken;
  std::string summary; // "sound record, 3 melodies, 12 sounds"
  // What the game will meet that breaks no rule of the layout, one line each: "picture 3
  // (HERO) holds a PNG file, not a picture".
  std::vector<std::string> findings = {};
};

} // namespace rectool
