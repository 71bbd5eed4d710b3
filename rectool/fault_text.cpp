/*
 * Turns a reader's Break into one line of words: first the piece and its offset, then the reason
 * with the numbers filled in. The Break's value and limit have no fixed meaning; the fault decides
 * what they count, so the wording of a case and the reader that fills the Break must agree.
 */
#include "fault_text.hpp"

#include "kinds/kind.hpp"

#include <string_view>

namespace rectool {

namespace {

using formats::Break;
using formats::Fault;
using formats::Section;

std::string num(std::int64_t v) {
  return std::to_string(v);
}

// The piece that breaks: an entry, or the head. Entries of a sound record lie in a section.
std::string where(const Break &b) {
  // Entry 0 stands for a fault outside the numbered entries; the line then has no place in front
  // and starts with the reason.
  if (b.entry == 0)
    return "";
  // Section melodies, entry 3 and offset 200 give "melody 3 at offset 200: ".
  std::string name = b.section == Section::sounds     ? "sound "
                     : b.section == Section::melodies ? "melody "
                                                      : "entry ";
  return name + std::to_string(b.entry) + " at offset " + std::to_string(b.offset) + ": ";
}

// Whatever is not sounds reads as melodies, here and in section_name(), so both suit only faults
// of a sound record. With value 4 and limit 3 in the melodies section the line is "the melody
// count says 4, but the MOD section holds 3".
std::string_view count_name(Section section) {
  return section == Section::sounds ? "sound count" : "melody count";
}

std::string_view section_name(Section section) {
  return section == Section::sounds ? "the WAV section" : "the MOD section";
}

std::string fault_words(const Break &b, const Kind &kind) {
  // The switch has no default, so a compiler can warn about a new Fault without words. The return
  // after it serves a value outside the enumeration.
  switch (b.fault) {
  case Fault::none:
    return "ok";
  case Fault::read_failed:
    return "cannot be read at offset " + std::to_string(b.offset);
  case Fault::head_cut:
    return "the file is " + num(b.value) + " bytes, shorter than its " + num(b.limit) +
           "-byte head";
  case Fault::signature_wrong:
    return "does not start with the " + std::string(kind.title) + " signature";
  case Fault::entry_head_cut:
    return "its " + num(b.value) + "-byte head, but " + num(b.limit) + " bytes are left";
  case Fault::length_below_minimum:
    return "length " + num(b.value) + ", below the least of " + num(b.limit);
  case Fault::length_past_end:
    return "length " + num(b.value) + ", but " + num(b.limit) + " bytes are left";
  case Fault::count_negative:
    return "the image count is " + num(b.value) + ", below 0";
  case Fault::count_beyond_entries:
    // Here the limit is the number of entries found, not a bound. It is signed, and counted()
    // takes it unsigned to choose between "entry" and "entries".
    return "the image count says " + num(b.value) + ", but the file ends after " +
           counted(static_cast<std::uint64_t>(b.limit), "entry", "entries");
  case Fault::entries_beyond_count:
    return num(b.limit) + " bytes follow the " + num(b.value) +
           " entries that the image count says";
  case Fault::count_mismatch:
    return "the " + std::string(count_name(b.section)) + " says " + num(b.value) + ", but " +
           std::string(section_name(b.section)) + " holds " + num(b.limit);
  case Fault::wavpos_outside:
    return "WAVPOS " + num(b.value) + " lies outside the entries (20 to the file's " +
           num(b.limit) + " bytes)";
  case Fault::dimension_negative:
    return "map x or y is " + num(b.value) + ", below 0";
  case Fault::map_too_large:
    return "map x * y is " + num(b.value) + ", above " + num(b.limit);
  case Fault::tile_count_range:
    return "tile count " + num(b.value) + ", outside 0 to " + num(b.limit);
  case Fault::data_cut:
    return "its data of " + num(b.value) + " bytes, but " + num(b.limit) + " bytes are left";
  case Fault::stream_cut:
    return "its zero-run stream ends between a 0x00 and its count (offset " + num(b.value) + ")";
  case Fault::packed_head_cut:
    return "compressed data of " + num(b.value) + " bytes, shorter than its " + num(b.limit) +
           " size bytes";
  case Fault::sink_stopped:
    return "cannot be written out";
  }
  return "breaks its layout";
}

} // namespace

std::string fault_text(const Break &broken, const Kind &kind) {
  return where(broken) + fault_words(broken, kind);
}

std::string counted(std::uint64_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace rectool
