// What the reading commands judge of a file: every invariant of its kind (check), or only what
// the entry heads tell (the quick look that list and extract take before they start).
#pragma once

#include "read_options.hpp"

#include "formats/fault.hpp"
#include "formats/source.hpp"

#include <string>

namespace rectool {

struct Verdict {
  formats::Break broken;
  std::string summary; // "sound record, 3 melodies, 12 sounds"
};

// Every invariant, zero-run streams expanded (into nothing) on the way.
Verdict check_file(const formats::Source &source, FileKind kind);

// The walk over the entry heads and the counts, without reading any entry's data.
formats::Break check_heads(const formats::Source &source, FileKind kind);

} // namespace rectool
