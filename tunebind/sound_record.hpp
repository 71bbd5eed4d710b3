// The sound record file: a 20-byte header (signature, MOD count, WAV count, WAVPOS) and then
// two runs of length-prefixed entries, the MOD section from offset 20 up to WAVPOS and the WAV
// section from WAVPOS to the end of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tunebind {

// "VELMORAK", 0xC4, "SOFT" and the DOS end-of-file byte; no terminating zero.
inline constexpr std::array<std::uint8_t, 14> kSignature = {'V', 'E',  'L', 'M', 'O', 'R', 'A',
                                                            'K', 0xC4, 'S', 'O', 'F', 'T', 0x1A};

inline constexpr std::uint32_t kSignatureOffset = 0;
inline constexpr std::uint32_t kModCountOffset = 14; // unsigned byte
inline constexpr std::uint32_t kWavCountOffset = 15; // unsigned byte
inline constexpr std::uint32_t kWavPosOffset = 16;   // long: first byte of the WAV section
inline constexpr std::uint32_t kHeaderSize = 20;
// The part of the header that every add rewrites: both counts and WAVPOS.
inline constexpr std::uint32_t kCountersOffset = kModCountOffset;
inline constexpr std::size_t kCountersSize = kHeaderSize - kCountersOffset;

// An entry is its length L as a long, then L bytes of the input file.
inline constexpr std::size_t kLengthFieldSize = 4;

inline constexpr unsigned kMaxCount = 255;
// Lengths and WAVPOS are signed 32-bit fields.
inline constexpr std::int64_t kMaxLong = 0x7FFFFFFF;

enum class Kind { mod, wav };

struct Counters {
  unsigned mod = 0;
  unsigned wav = 0;
  std::uint32_t wavpos = kHeaderSize;
};

using Header = std::array<std::uint8_t, kHeaderSize>;
using CounterBytes = std::array<std::uint8_t, kCountersSize>;

Header encode_header(const Counters &counters);
CounterBytes encode_counters(const Counters &counters);
bool has_signature(const Header &header);
Counters decode_counters(const Header &header);

// The count that an add of this kind raises is already at its largest.
bool count_is_full(const Counters &counters, Kind kind);
// An entry of this many bytes still fits its length field and, for a MOD, WAVPOS.
bool entry_fits(const Counters &counters, Kind kind, std::int64_t length);
// The counters once one entry of this kind and length has been added.
Counters counters_after_add(const Counters &counters, Kind kind, std::uint32_t length);

// A MOD added to a file that already holds sounds goes in at WAVPOS, ahead of the WAV section,
// so that the MOD section stays one run from offset 20 up to WAVPOS.
bool goes_before_wav_section(const Counters &counters, Kind kind);

} // namespace tunebind
