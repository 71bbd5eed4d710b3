// Where and why a file breaks its layout, as data: the readers name the fault and the numbers
// behind it, and each program words the line in its own style.
#pragma once

#include <cstdint>

namespace formats {

enum class Fault {
  none,
  read_failed,     // the callback did not deliver bytes the file holds
  head_cut,        // the file is shorter than its head: value = file size, limit = head size
  signature_wrong, // the first bytes are not the kind's signature
  entry_head_cut,  // an entry's fixed fields do not fit: value = their size, limit = bytes left
  length_below_minimum, // image entry length below 11: value = length, limit = 11
  length_past_end, // an entry's data runs past its section or file: value = length, limit = left
  count_negative,  // image count below 0: value = count
  count_beyond_entries, // the file ends after `limit` entries, the count promises `value`
  entries_beyond_count, // `limit` bytes follow the last entry that the count `value` promises
  count_mismatch,       // a sound section holds `limit` entries, its count says `value`
  wavpos_outside,       // WAVPOS `value` is not between 20 and the file size `limit`
  dimension_negative,   // map x or y below 0: value = the negative one
  map_too_large,        // map x * y = value, above limit = 65535
  tile_count_range,     // tile count `value` not 0 to 255
  data_cut,             // a loose input ends before its data: value = data size, limit = bytes left
  stream_cut,           // a zero-run stream ends between a 0x00 and its count: value = its offset
  packed_head_cut,      // a compressed entry's data is shorter than its 4 size bytes: value = size
  sink_stopped,         // the caller's sink refused the bytes handed to it
};

// Sections of the sound record, for faults and entries that lie in one.
enum class Section { none, melodies, sounds };

struct Break {
  Fault fault = Fault::none;
  std::uint32_t entry = 0;  // number from 1 (within its section in a sound record); 0: the head
  std::uint64_t offset = 0; // where the broken piece begins
  std::int64_t value = 0;
  std::int64_t limit = 0;
  Section section = Section::none;

  bool ok() const { return fault == Fault::none; }
};

} // namespace formats
