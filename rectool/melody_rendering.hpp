// A melody (a MOD entry) rendered to a playable WAV with libopenmpt, for the catalogue: the
// first seconds of the song, 16-bit stereo PCM. The game plays the module with its own player,
// so this is a rendering, not the entry. A build without libopenmpt (the Windows one) renders
// nothing and says so.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace rectool {

inline constexpr int kRenderRate = 44100;
inline constexpr double kRenderSeconds = 60.0;
// A module is loaded whole; one larger than this is not rendered.
inline constexpr std::size_t kMaxRenderedModule = 64u * 1024 * 1024;

struct Rendered {
  std::uint64_t frames = 0; // at kRenderRate
  double seconds() const { return static_cast<double>(frames) / kRenderRate; }
};

using WaveSink = std::function<bool(const std::uint8_t *data, std::size_t n)>;

// Whether this build can render melodies at all.
bool can_render_melodies();

// Renders up to `max_seconds` of the module (no repeat) as a whole RIFF WAVE file through the
// sink. Empty on success; otherwise why not (a module libopenmpt cannot read, a sink that
// refused: "" is never returned for a failure).
std::string render_melody(std::span<const std::uint8_t> module, double max_seconds,
                          const WaveSink &sink, Rendered &out);

// The 44-byte head of a 16-bit PCM WAVE of `frames` frames.
void wave_head(std::uint8_t *out, std::uint32_t frames, int channels, int rate);
inline constexpr std::size_t kWaveHeadSize = 44;

} // namespace rectool
