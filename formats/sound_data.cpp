/*
 * Describes WAVE and MOD data inside a record's entry by reading its heads from the source, not
 * the sound itself. The WAVE side steps from chunk to chunk until it has both a format and a data
 * size; the MOD side goes by the tag at a fixed offset. Nothing is reported as an error: where
 * bytes are too few or a read fails, the fields not yet filled keep their defaults.
 */
#include "sound_data.hpp"

#include "le.hpp"

#include <algorithm>
#include <cstring>

namespace formats::sound_data {

namespace {

bool tag_is(const std::uint8_t *p, const char *text) {
  return std::memcmp(p, text, 4) == 0;
}

bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// Needs at least 16 bytes at body. An extensible format takes its tag from the subformat, so
// 0xFFFE with a subformat starting with 1 is described as PCM; with fewer than 26 bytes the tag
// stays 0xFFFE.
void read_format(const std::uint8_t *body, std::size_t n, Wave &wave) {
  wave.has_format = true;
  wave.format = formats::get_u16(body);
  wave.channels = formats::get_u16(body + 2);
  wave.sample_rate = formats::get_u32(body + 4);
  wave.byte_rate = formats::get_u32(body + 8);
  wave.bits = formats::get_u16(body + 14);
  if (wave.format == kFormatExtensible && n >= kExtensibleSubformatOffset + 2)
    wave.format = formats::get_u16(body + kExtensibleSubformatOffset);
}

} // namespace

std::string format_name(std::uint16_t tag) {
  switch (tag) {
  case 0x0001:
    return "PCM";
  case 0x0002:
    return "MS ADPCM";
  case 0x0003:
    return "IEEE float";
  case 0x0006:
    return "A-law";
  case 0x0007:
    return "mu-law";
  case 0x0011:
    return "IMA ADPCM";
  case 0x0055:
    return "MPEG layer 3";
  default:
    return "";
  }
}

Wave describe_wave(const Source &source, std::uint64_t offset, std::uint32_t length) {
  Wave wave;
  std::uint8_t head[kRiffHeadSize];
  if (length < kRiffHeadSize || !source.read(offset, head, sizeof head) || !tag_is(head, "RIFF") ||
      !tag_is(head + 8, "WAVE"))
    return wave;
  wave.riff_wave = true;
  std::uint64_t end = offset + length;
  std::uint64_t pos = offset + kRiffHeadSize;
  // pos does not pass end, because the length test above and the step test below both hold it
  // back; otherwise this unsigned difference would wrap.
  for (int chunk = 0; chunk < kMaxChunks && end - pos >= kChunkHeadSize; ++chunk) {
    std::uint8_t chunk_head[kChunkHeadSize];
    if (!source.read(pos, chunk_head, sizeof chunk_head))
      break;
    std::uint32_t size = formats::get_u32(chunk_head + 4);
    std::uint64_t body = pos + kChunkHeadSize;
    std::uint64_t room = end - body;
    // A fmt chunk under 16 bytes is stepped over like an unknown one, leaving has_format false for
    // a later chunk to set.
    if (tag_is(chunk_head, "fmt ") && size >= kFormatChunkSize && room >= kFormatChunkSize) {
      std::uint8_t fields[kExtensibleSubformatOffset + 2] = {};
      std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>({size, room, sizeof fields}));
      if (source.read(body, fields, n))
        read_format(fields, n, wave);
    } else if (tag_is(chunk_head, "data")) {
      wave.has_data = true;
      // A chunk that claims 1000 bytes with 600 left in the entry is given as 600.
      wave.data_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, room));
    }
    if (wave.has_format && wave.has_data)
      break;
    // An odd body has a pad byte: size 5 steps 8 + 5 + 1 = 14. The sum is made in 64 bits so that
    // a size near the 32-bit limit cannot wrap and move pos too little.
    std::uint64_t step = kChunkHeadSize + static_cast<std::uint64_t>(size) + (size & 1u);
    if (step > end - pos)
      break;
    pos += step;
  }
  return wave;
}

int mod_channels(const std::array<std::uint8_t, kTagSize> &tag) {
  const std::uint8_t *t = tag.data();
  for (const char *four : {"M.K.", "M!K!", "M&K!", "FLT4", "N.T."})
    if (tag_is(t, four))
      return 4;
  for (const char *eight : {"FLT8", "CD81", "OKTA", "OCTA"})
    if (tag_is(t, eight))
      return 8;
  if (is_digit(t[0]) && std::memcmp(t + 1, "CHN", 3) == 0)
    return t[0] - '0';
  // Two digits give the count, so "16CH" is 16. "00CH" gives 0, which describe_mod takes as no
  // known tag.
  if (is_digit(t[0]) && is_digit(t[1]) && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N'))
    return (t[0] - '0') * 10 + (t[1] - '0');
  if (std::memcmp(t, "TDZ", 3) == 0 && is_digit(t[3]))
    return t[3] - '0';
  return 0;
}

Mod describe_mod(const Source &source, std::uint64_t offset, std::uint32_t length) {
  Mod mod;
  if (length < kModHeadSize)
    return mod;
  std::uint8_t head[kModHeadSize];
  if (!source.read(offset, head, sizeof head))
    return mod;
  // The tag is kept even when it names no channel count, so a caller can still show it.
  std::copy_n(head + kTagOffset, kTagSize, mod.tag.begin());
  mod.channels = mod_channels(mod.tag);
  if (mod.channels == 0)
    return mod;
  mod.tagged = true;
  std::copy_n(head, kTitleSize, mod.title.begin());
  const std::uint8_t *order = head + kOrderOffset;
  // Looks through all 128 order bytes, not only those within the song length; a highest pattern of
  // 7 gives 8.
  mod.patterns = 1 + *std::max_element(order, order + kOrderSize);
  return mod;
}

// The tag is not looked at here, so the caller has to know from describe_mod that the entry is a
// MOD.
ModSample mod_sample(const Source &source, std::uint64_t offset, std::uint32_t length, int index) {
  ModSample sample;
  // Sample 0 stands at 20 and sample 30 at 920. A negative index wraps here, but the range test
  // below returns before the offset is used.
  std::uint64_t at = kSampleHeadOffset + static_cast<std::uint64_t>(index) * kSampleHeadSize;
  std::uint8_t head[kSampleHeadSize];
  if (index < 0 || index >= kSampleCount || length < kModHeadSize ||
      !source.read(offset + at, head, sizeof head))
    return sample;
  std::copy_n(head, kSampleNameSize, sample.name.begin());
  // Bytes 0x10 0x00 are 4096 words, so 8192 bytes.
  sample.bytes =
      2u * ((static_cast<std::uint32_t>(head[kSampleNameSize]) << 8) | head[kSampleNameSize + 1]);
  return sample;
}

} // namespace formats::sound_data
