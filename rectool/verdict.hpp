// What a reading command judges of a file: where it breaks, and what it holds.
#pragma once

#include "formats/fault.hpp"

#include <string>

namespace rectool {

struct Verdict {
  formats::Break broken;
  std::string summary; // "sound record, 3 melodies, 12 sounds"
};

} // namespace rectool
