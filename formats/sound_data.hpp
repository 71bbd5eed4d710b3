// What the bytes of a sound record's entry say of themselves, where they are a RIFF WAVE or a
// MOD module. Description only: the sound tool stores any file, and nothing is judged by it.
#pragma once

#include "source.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace formats::sound_data {

// RIFF WAVE: "RIFF", size, "WAVE", then chunks of id, size and an even-padded body.
inline constexpr std::size_t kRiffHeadSize = 12;
inline constexpr std::size_t kChunkHeadSize = 8;
inline constexpr std::size_t kFormatChunkSize = 16; // the fields every fmt chunk holds
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;
inline constexpr std::size_t kExtensibleSubformatOffset = 24; // within the fmt body
// A WAVE with more chunks than this ahead of its fmt and data is described as far as seen.
inline constexpr int kMaxChunks = 64;

struct Wave {
  bool riff_wave = false;   // "RIFF" .... "WAVE"
  bool has_format = false;  // a fmt chunk of at least 16 bytes was found
  std::uint16_t format = 0; // format tag (the subformat's for an extensible one)
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t bits = 0;
  bool has_data = false;
  std::uint32_t data_size = 0; // the data chunk's size as it says, cut to the entry
};

// The name of a format tag, or empty for one without a common name.
std::string format_name(std::uint16_t tag);

// Reads the chunk heads of the `length` bytes at `offset`.
Wave describe_wave(const Source &source, std::uint64_t offset, std::uint32_t length);

// MOD: a 20-byte title, 31 sample heads, song length, restart byte, the 128-byte pattern
// order, then a 4-byte tag that names the channel count.
inline constexpr std::size_t kTitleSize = 20;
inline constexpr std::size_t kSongLengthOffset = 950;
inline constexpr std::size_t kOrderOffset = 952;
inline constexpr std::size_t kOrderSize = 128;
inline constexpr std::size_t kTagOffset = 1080;
inline constexpr std::size_t kTagSize = 4;
inline constexpr std::size_t kModHeadSize = kTagOffset + kTagSize;

struct Mod {
  bool tagged = false; // a tag that names a channel count stands at offset 1080
  std::array<std::uint8_t, kTitleSize> title{};
  std::array<std::uint8_t, kTagSize> tag{};
  int channels = 0;
  int patterns = 0; // the highest pattern in the order, plus 1
};

// Channel count a MOD tag stands for; 0 for a tag it does not know.
int mod_channels(const std::array<std::uint8_t, kTagSize> &tag);

Mod describe_mod(const Source &source, std::uint64_t offset, std::uint32_t length);

// A MOD's 31 sample heads stand behind its title, 30 bytes each: a 22-byte name, then the
// length in 16-bit words, big-endian as on the Amiga (fine tune, volume and loop follow).
inline constexpr std::size_t kSampleHeadOffset = kTitleSize;
inline constexpr std::size_t kSampleHeadSize = 30;
inline constexpr std::size_t kSampleNameSize = 22;
inline constexpr int kSampleCount = 31;

struct ModSample {
  std::array<std::uint8_t, kSampleNameSize> name{};
  std::uint32_t bytes = 0; // the sound it holds
};

// Sample `index` (0 to 30) of a MOD whose head the entry holds; empty where it does not.
ModSample mod_sample(const Source &source, std::uint64_t offset, std::uint32_t length, int index);

} // namespace formats::sound_data
