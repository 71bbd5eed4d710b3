/*
 * Turns a sound record's header into counters and back, and works out what one more entry does to
 * them, all in memory without touching a file. An add decodes the header, asks count_is_full and
 * entry_fits, and only then calls counters_after_add, which checks no limit itself. The result
 * goes back through one of the encoders.
 */
#include "sound_record.hpp"

#include "host/le.hpp"

#include <algorithm>

namespace tunebind {

CounterBytes encode_counters(const Counters &counters) {
  CounterBytes out{};
  // Offsets are taken from the start of the counter block, so 14, 15 and 16 become 0, 1 and 2.
  out[kModCountOffset - kCountersOffset] = static_cast<std::uint8_t>(counters.mod);
  out[kWavCountOffset - kCountersOffset] = static_cast<std::uint8_t>(counters.wav);
  host::put_u32(&out[kWavPosOffset - kCountersOffset], counters.wavpos);
  return out;
}

Header encode_header(const Counters &counters) {
  Header out{};
  std::copy(kSignature.begin(), kSignature.end(), out.begin() + kSignatureOffset);
  CounterBytes tail = encode_counters(counters);
  std::copy(tail.begin(), tail.end(), out.begin() + kCountersOffset);
  return out;
}

bool has_signature(const Header &header) {
  return std::equal(kSignature.begin(), kSignature.end(), header.begin() + kSignatureOffset);
}

Counters decode_counters(const Header &header) {
  Counters counters;
  counters.mod = header[kModCountOffset];
  counters.wav = header[kWavCountOffset];
  counters.wavpos = host::get_u32(&header[kWavPosOffset]);
  return counters;
}

bool count_is_full(const Counters &counters, Kind kind) {
  return (kind == Kind::mod ? counters.mod : counters.wav) >= kMaxCount;
}

bool entry_fits(const Counters &counters, Kind kind, std::int64_t length) {
  if (length < 0 || length > kMaxLong)
    return false;
  // A WAV leaves WAVPOS where it is, so only its own length matters.
  if (kind == Kind::wav)
    return true;
  // Summed in 64 bits so that it cannot wrap; with WAVPOS at 20 the largest MOD is 2147483623
  // bytes.
  return static_cast<std::int64_t>(counters.wavpos) + static_cast<std::int64_t>(kLengthFieldSize) +
             length <=
         kMaxLong;
}

Counters counters_after_add(const Counters &counters, Kind kind, std::uint32_t length) {
  Counters after = counters;
  if (kind == Kind::mod) {
    after.mod += 1;
    // A first MOD of 1000 bytes moves WAVPOS from 20 to 1024.
    after.wavpos += static_cast<std::uint32_t>(kLengthFieldSize) + length;
  } else {
    after.wav += 1;
  }
  return after;
}

bool goes_before_wav_section(const Counters &counters, Kind kind) {
  return kind == Kind::mod && counters.wav != 0;
}

} // namespace tunebind
