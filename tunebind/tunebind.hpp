// The operations of the sound record tool: creating a record file with its first melody and
// adding one MOD or WAV entry. Each prints its own lines and returns the exit status.
#pragma once

#include "formats/sound_record.hpp"

#include <string>

namespace tunebind {

using formats::sound::Kind;

struct Paths {
  std::string input;
  std::string record;
};

// The usage text.
std::string usage_text();

// A new record file whose first entry is the input, stored as a MOD. The file is built beside
// the target and renamed over it only when whole, so a failure leaves an earlier file as it was.
int create_record_with_melody(const Paths &paths);
// Adds the input as one entry of the given kind, all or nothing.
int add_entry(const Paths &paths, Kind kind);

} // namespace tunebind
