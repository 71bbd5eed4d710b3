/*
 * Encodes and decodes the sound record's header, works out what an add does to the counters, and
 * walks the entries of both sections. The walks share walk_sections, which checks the header and
 * WAVPOS and then runs walk_section on the melodies and, if they came through without a fault, on
 * the sounds. One walk goes by the section bounds, another by the stored counts, and check()
 * compares the two. Before an add, count_is_full and entry_fits must be asked, because
 * counters_after_add tests no limit.
 */
#include "sound_record.hpp"

#include "le.hpp"

#include <algorithm>

namespace formats::sound {

CounterBytes encode_counters(const Counters &counters) {
  CounterBytes out{};
  // Header offsets 14, 15 and 16 become 0, 1 and 2 in this 6-byte array. The cast keeps the low
  // byte only, so a count of 256 would be stored as 0.
  out[kModCountOffset - kCountersOffset] = static_cast<std::uint8_t>(counters.mod);
  out[kWavCountOffset - kCountersOffset] = static_cast<std::uint8_t>(counters.wav);
  formats::put_u32(&out[kWavPosOffset - kCountersOffset], counters.wavpos);
  return out;
}

Head encode_head(const Counters &counters) {
  Head out{};
  std::copy(kSignature.begin(), kSignature.end(), out.begin() + kSignatureOffset);
  CounterBytes tail = encode_counters(counters);
  std::copy(tail.begin(), tail.end(), out.begin() + kCountersOffset);
  return out;
}

bool has_signature(const Head &header) {
  return std::equal(kSignature.begin(), kSignature.end(), header.begin() + kSignatureOffset);
}

Counters decode_counters(const Head &header) {
  Counters counters;
  counters.mod = header[kModCountOffset];
  counters.wav = header[kWavCountOffset];
  // Taken as unsigned here, while walk_sections reads the same field as signed to judge it: a
  // stored -1 shows up as 4294967295 in the counters.
  counters.wavpos = formats::get_u32(&header[kWavPosOffset]);
  return counters;
}

bool count_is_full(const Counters &counters, Kind kind) {
  return (kind == Kind::mod ? counters.mod : counters.wav) >= kMaxCount;
}

bool entry_fits(const Counters &counters, Kind kind, std::int64_t length) {
  if (length < 0 || length > kMaxLong)
    return false;
  // A WAV goes in behind WAVPOS and does not move it, so only its length field sets a limit.
  if (kind == Kind::wav)
    return true;
  // Added in 64 bits so the sum cannot overflow. With WAVPOS at 20 the longest MOD is 2147483647 -
  // 24 = 2147483623 bytes.
  return static_cast<std::int64_t>(counters.wavpos) + static_cast<std::int64_t>(kLengthFieldSize) +
             length <=
         kMaxLong;
}

Counters counters_after_add(const Counters &counters, Kind kind, std::uint32_t length) {
  Counters after = counters;
  if (kind == Kind::mod) {
    after.mod += 1;
    // The length field moves the WAV section too: a 100-byte MOD takes WAVPOS from 20 to 124.
    after.wavpos += static_cast<std::uint32_t>(kLengthFieldSize) + length;
  } else {
    after.wav += 1;
  }
  return after;
}

std::array<std::uint8_t, kLengthFieldSize> entry_head(std::uint32_t length) {
  std::array<std::uint8_t, kLengthFieldSize> out{};
  formats::put_u32(out.data(), length);
  return out;
}

bool goes_before_wav_section(const Counters &counters, Kind kind) {
  return kind == Kind::mod && counters.wav != 0;
}

namespace {

Break section_break(Fault fault, Section section, std::uint32_t number, std::uint64_t offset,
                    std::int64_t value, std::int64_t limit) {
  return Break{fault, number, offset, value, limit, section};
}

// Walks one section's entries over [begin, end), at most `most` of them; `walked` counts the
// whole ones and `stop` is where the last whole one ends.
Break walk_section(const Source &source, Section section, std::uint64_t begin, std::uint64_t end,
                   std::uint32_t most, const Visit &visit, std::uint32_t &walked,
                   std::uint64_t &stop) {
  // Set before the loop so that a section without entries still has an end, namely its own start.
  stop = begin;
  for (std::uint64_t pos = begin; pos < end && walked < most;) {
    std::uint32_t number = walked + 1;
    std::uint64_t left = end - pos;
    if (left < kLengthFieldSize)
      return section_break(Fault::entry_head_cut, section, number, pos, kLengthFieldSize,
                           static_cast<std::int64_t>(left));
    std::uint8_t field[kLengthFieldSize];
    if (!source.read(pos, field, sizeof field))
      return section_break(Fault::read_failed, section, number, pos, 0, 0);
    // Read as signed, so FF FF FF FF is -1 and is refused instead of passing for almost 4 GB. With
    // 100 bytes left the room is 96: a length of 96 fits and 97 does not. A length of 0 is valid
    // and still moves pos on by 4.
    auto length = static_cast<std::int64_t>(formats::get_i32(field));
    auto room = static_cast<std::int64_t>(left - kLengthFieldSize);
    if (length < 0 || length > room)
      return section_break(Fault::length_past_end, section, number, pos, length, room);
    Entry entry{section, number, pos, static_cast<std::uint32_t>(length)};
    // The visitor runs before the entry is counted, so one that it stops at is left out of both
    // walked and stop.
    if (visit)
      if (Break broken = visit(entry); !broken.ok())
        return broken;
    walked = number;
    pos = stop = entry.end();
  }
  return {};
}

Break count_mismatch(Section section, unsigned count, std::uint32_t found) {
  // No single entry is at fault, so the number is 0 and the offset is that of the count byte in
  // the header.
  return section_break(Fault::count_mismatch, section, 0,
                       section == Section::melodies ? kModCountOffset : kWavCountOffset, count,
                       found);
}

// A section that ends before the entries its count promises.
Break counted_past_section(Section section, const Walk &walked) {
  bool melodies = section == Section::melodies;
  std::uint32_t found = melodies ? walked.melodies : walked.sounds;
  unsigned count = melodies ? walked.counters.mod : walked.counters.wav;
  // Names the first missing entry and where it would have started: a count of 3 with 2 found gives
  // number 3 at the end of the second.
  return section_break(Fault::count_beyond_entries, section, found + 1, walked.end, count, found);
}

// The walk of both sections; `counted` stops each at as many entries as its count says, and
// a section that ends before them is a fault.
Walk walk_sections(const Source &source, const Visit &visit, bool counted) {
  Walk result;
  if (source.size < kHeadSize) {
    result.broken = {Fault::head_cut, 0, 0, static_cast<std::int64_t>(source.size), kHeadSize};
    return result;
  }
  Head header{};
  if (!source.read(0, header.data(), header.size())) {
    result.broken = {Fault::read_failed, 0, 0, 0, 0};
    return result;
  }
  result.signature_ok = has_signature(header);
  result.counters = decode_counters(header);
  auto wavpos = static_cast<std::int64_t>(formats::get_i32(&header[kWavPosOffset]));
  // Negative values fall to the first test, which makes the cast in the second one sound. WAVPOS
  // may equal the file size, as in a record with no sounds.
  if (wavpos < kHeadSize || static_cast<std::uint64_t>(wavpos) > source.size) {
    result.broken = {Fault::wavpos_outside, 0, kWavPosOffset, wavpos,
                     static_cast<std::int64_t>(source.size)};
    return result;
  }
  auto wav_start = static_cast<std::uint64_t>(wavpos);
  // Without counting, the limit is one that the section's end is reached before.
  std::uint32_t most_mod = counted ? result.counters.mod : UINT32_MAX;
  std::uint32_t most_wav = counted ? result.counters.wav : UINT32_MAX;
  result.broken = walk_section(source, Section::melodies, kFirstEntryOffset, wav_start, most_mod,
                               visit, result.melodies, result.end);
  // walk_section returns ok when it reaches the section's end early, so the shortfall has to be
  // found here.
  if (result.broken.ok() && counted && result.melodies < most_mod)
    result.broken = counted_past_section(Section::melodies, result);
  // The sounds start at WAVPOS, not where the melodies stopped, so bytes left between the two are
  // passed over in a counted walk. result.end is overwritten and then belongs to the sounds.
  if (result.broken.ok())
    result.broken = walk_section(source, Section::sounds, wav_start, source.size, most_wav, visit,
                                 result.sounds, result.end);
  if (result.broken.ok() && counted && result.sounds < most_wav)
    result.broken = counted_past_section(Section::sounds, result);
  return result;
}

} // namespace

Walk walk(const Source &source, const Visit &visit) {
  return walk_sections(source, visit, false);
}

Walk walk_counted(const Source &source, const Visit &visit) {
  return walk_sections(source, visit, true);
}

Walk check(const Source &source, const Visit &visit) {
  Walk result = walk(source, visit);
  // After a fault the tallies cover only part of the file, so comparing them with the counts would
  // hide the real break.
  if (!result.broken.ok())
    return result;
  // Only the first mismatch is reported, melodies before sounds.
  if (result.melodies != result.counters.mod)
    result.broken = count_mismatch(Section::melodies, result.counters.mod, result.melodies);
  else if (result.sounds != result.counters.wav)
    result.broken = count_mismatch(Section::sounds, result.counters.wav, result.sounds);
  return result;
}

} // namespace formats::sound
