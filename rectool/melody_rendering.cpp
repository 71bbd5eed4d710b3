/*
 * Renders a module to a 16-bit stereo WAVE stream and hands it piece by piece to a sink supplied
 * by the caller. The length is fixed first, so the head goes out complete and the sample blocks
 * follow without a seek back. An empty string means success, any other a message. Built without
 * libopenmpt, the same functions exist but rendering only returns its message.
 */
#include "melody_rendering.hpp"

#include "formats/le.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#ifndef RECTOOL_NO_OPENMPT
#include <libopenmpt/libopenmpt.hpp>

#include <ostream>
#endif

namespace rectool {

// Fills exactly 44 bytes at `out`. For 1000 stereo frames a block is 4 bytes, the data 4000 and
// the RIFF size 4036, which leaves out the first 8 bytes. 36 + data has to fit in 32 bits.
void wave_head(std::uint8_t *out, std::uint32_t frames, int channels, int rate) {
  const std::uint32_t block = 2u * static_cast<std::uint32_t>(channels);
  const std::uint32_t data = frames * block;
  std::memcpy(out, "RIFF", 4);
  formats::put_u32(out + 4, 36 + data);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  formats::put_u32(out + 16, 16);
  formats::put_u16(out + 20, 1); // PCM
  formats::put_u16(out + 22, static_cast<std::uint16_t>(channels));
  formats::put_u32(out + 24, static_cast<std::uint32_t>(rate));
  // Bytes per second: 44100 Hz in stereo gives 176400.
  formats::put_u32(out + 28, static_cast<std::uint32_t>(rate) * block);
  formats::put_u16(out + 32, static_cast<std::uint16_t>(block));
  formats::put_u16(out + 34, 16);
  std::memcpy(out + 36, "data", 4);
  formats::put_u32(out + 40, data);
}

#ifdef RECTOOL_NO_OPENMPT

bool can_render_melodies() {
  return false;
}

// Neither calls the sink nor sets the result.
std::string render_melody(std::span<const std::uint8_t>, double, const WaveSink &, Rendered &) {
  return "this rectool was built without libopenmpt, so melodies are not rendered";
}

#else

namespace {

constexpr std::size_t kBlockFrames = 4096;
constexpr int kChannels = 2;

// Samples as little-endian bytes, whatever the machine's order.
void put_samples(const std::int16_t *samples, std::size_t n, std::uint8_t *out) {
  for (std::size_t i = 0; i < n; ++i)
    formats::put_u16(out + 2 * i, static_cast<std::uint16_t>(samples[i]));
}

} // namespace

bool can_render_melodies() {
  return true;
}

std::string render_melody(std::span<const std::uint8_t> module, double max_seconds,
                          const WaveSink &sink, Rendered &out) {
  if (module.size() > kMaxRenderedModule)
    return "the module is larger than 64 MiB, too large to render here";
  std::ostream quiet(nullptr); // libopenmpt's own messages would go to standard error
  try {
    openmpt::module player(module.data(), module.size(), quiet);
    // Zero repeats: the song plays once.
    player.set_repeat_count(0);
    // Without dithering's noise, one module always renders to the same bytes.
    player.ctl_set_integer("dither", 0);
    double seconds = std::min(player.get_duration_seconds(), max_seconds);
    // Written as a negation so that a NaN is turned away along with zero and negative lengths.
    if (!(seconds > 0))
      return "libopenmpt finds no song in the module to play";
    auto frames = static_cast<std::uint32_t>(std::llround(seconds * kRenderRate));
    std::array<std::uint8_t, kWaveHeadSize> head{};
    wave_head(head.data(), frames, kChannels, kRenderRate);
    if (!sink(head.data(), head.size()))
      return "the rendering cannot be written";
    std::array<std::int16_t, kBlockFrames * kChannels> samples{};
    std::array<std::uint8_t, kBlockFrames * kChannels * 2> bytes{};
    // 10000 frames go out as blocks of 4096, 4096 and 1808. Both buffers are reused each round, so
    // a sink must finish with the bytes before it returns.
    for (std::uint32_t done = 0; done < frames;) {
      std::size_t want = std::min<std::size_t>(kBlockFrames, frames - done);
      std::size_t got = player.read_interleaved_stereo(kRenderRate, want, samples.data());
      // A song that ends a little before its measured length is filled out with silence.
      std::fill(samples.begin() + static_cast<std::ptrdiff_t>(got * kChannels),
                samples.begin() + static_cast<std::ptrdiff_t>(want * kChannels), 0);
      put_samples(samples.data(), want * kChannels, bytes.data());
      if (!sink(bytes.data(), want * kChannels * 2))
        return "the rendering cannot be written";
      // Advances by `want`, not `got`: the data then matches the size in the head, and the loop
      // ends even if the player gives no more frames.
      done += static_cast<std::uint32_t>(want);
    }
    // Set only after every block was accepted.
    out.frames = frames;
    return "";
  } catch (const std::exception &error) {
    return std::string("libopenmpt cannot play the module (") + error.what() + ")";
  }
}

#endif

} // namespace rectool
