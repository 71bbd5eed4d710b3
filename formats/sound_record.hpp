// The sound record file: a 20-byte header (signature, MOD count, WAV count, WAVPOS) and then
// two runs of length-prefixed entries, the MOD section (melodies) from offset 20 up to WAVPOS
// and the WAV section (sounds) from WAVPOS to the end of the file.
#pragma once

#include "fault.hpp"
#include "source.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace formats::sound {

// "VELMORAK", 0xC4, "SOFT" and the DOS end-of-file byte; no terminating zero.
inline constexpr std::array<std::uint8_t, 14> kSignature = {'V', 'E',  'L', 'M', 'O', 'R', 'A',
                                                            'K', 0xC4, 'S', 'O', 'F', 'T', 0x1A};

inline constexpr std::uint32_t kSignatureOffset = 0;
inline constexpr std::uint32_t kSignatureSize = 14;
inline constexpr std::uint32_t kModCountOffset = 14; // unsigned byte
inline constexpr std::uint32_t kWavCountOffset = 15; // unsigned byte
inline constexpr std::uint32_t kWavPosOffset = 16;   // long: first byte of the WAV section
inline constexpr std::uint32_t kHeadSize = 20;
inline constexpr std::uint32_t kFirstEntryOffset = kHeadSize;
// The part of the header that every add rewrites: both counts and WAVPOS.
inline constexpr std::uint32_t kCountersOffset = kModCountOffset;
inline constexpr std::size_t kCountersSize = kHeadSize - kCountersOffset;

// An entry is its length L as a long, then L bytes of the input file.
inline constexpr std::size_t kLengthFieldSize = 4;

inline constexpr unsigned kMaxCount = 255;
// Lengths and WAVPOS are signed 32-bit fields.
inline constexpr std::int64_t kMaxLong = 0x7FFFFFFF;

static_assert(kSignature.size() == kSignatureSize);
static_assert(kWavPosOffset + 4 == kHeadSize);

enum class Kind { mod, wav };

struct Counters {
  unsigned mod = 0;
  unsigned wav = 0;
  std::uint32_t wavpos = kHeadSize;
};

using Head = std::array<std::uint8_t, kHeadSize>;
using CounterBytes = std::array<std::uint8_t, kCountersSize>;

Head encode_head(const Counters &counters);
CounterBytes encode_counters(const Counters &counters);
bool has_signature(const Head &header);
Counters decode_counters(const Head &header);

// The count that an add of this kind raises is already at its largest.
bool count_is_full(const Counters &counters, Kind kind);
// An entry of this many bytes still fits its length field and, for a MOD, WAVPOS.
bool entry_fits(const Counters &counters, Kind kind, std::int64_t length);
// The counters once one entry of this kind and length has been added.
Counters counters_after_add(const Counters &counters, Kind kind, std::uint32_t length);

// The length field that heads an entry of `length` bytes.
std::array<std::uint8_t, kLengthFieldSize> entry_head(std::uint32_t length);

// A MOD added to a file that already holds sounds goes in at WAVPOS, ahead of the WAV section,
// so that the MOD section stays one run from offset 20 up to WAVPOS.
bool goes_before_wav_section(const Counters &counters, Kind kind);

struct Entry {
  Section section = Section::none;
  std::uint32_t number = 0; // from 1 within its section
  std::uint64_t offset = 0; // of its length field
  std::uint32_t length = 0; // the input file's size

  std::uint64_t data_offset() const { return offset + kLengthFieldSize; }
  std::uint64_t end() const { return data_offset() + length; }
};

struct Walk {
  bool signature_ok = false;
  Counters counters;          // as stored
  std::uint32_t melodies = 0; // entries walked whole in the MOD section
  std::uint32_t sounds = 0;   // and in the WAV section
  std::uint64_t end = 0;      // offset behind the last whole entry of the section walked last
  Break broken;               // Fault::none when both sections walk to their ends
};

// A Break that is not ok stops the walk and becomes its result.
using Visit = std::function<Break(const Entry &)>;

// Walks the MOD section from 20 to WAVPOS and the WAV section from WAVPOS to the end, reading
// only the length fields; an entry counts only when it lies inside its section.
Walk walk(const Source &source, const Visit &visit = {});

// The entries that the counts promise, and no more: the MOD count's from offset 20 inside the
// MOD section, the WAV count's from WAVPOS. A section that ends before its count is
// count_beyond_entries; what follows the counted sounds is not looked at (end says where it
// starts). Whether an add may build on the file.
Walk walk_counted(const Source &source, const Visit &visit = {});

// The walk and every invariant: each section holds exactly as many entries as its count.
// The signature is reported in signature_ok, not judged: the layout does not require it.
Walk check(const Source &source, const Visit &visit = {});

} // namespace formats::sound
