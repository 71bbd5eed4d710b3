// The description of a sound entry's bytes (RIFF WAVE chunks, MOD heads) over arbitrary bytes
// standing at an arbitrary place in a larger file: it reads nothing outside the entry and says
// nothing the bytes do not hold.
#include "formats/sound_data.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  // The first byte places the entry behind a few bytes of the file that it must not read.
  std::size_t lead = data[0] % 8;
  Source file = memory_source({data, size});
  std::uint64_t offset = lead < size ? lead : size;
  auto length = static_cast<std::uint32_t>(size - offset);
  Source guarded;
  guarded.size = file.size;
  guarded.read_at = [&](std::uint64_t at, std::uint8_t *buf, std::size_t n) {
    if (at < offset || at + n > size)
      std::abort();
    return file.read_at(at, buf, n);
  };
  sound_data::Wave wave = sound_data::describe_wave(guarded, offset, length);
  if (wave.has_data && wave.data_size > length)
    std::abort();
  if ((wave.has_format || wave.has_data) && !wave.riff_wave)
    std::abort();
  sound_data::Mod mod = sound_data::describe_mod(guarded, offset, length);
  if (mod.tagged && (length < sound_data::kModHeadSize || mod.channels <= 0))
    std::abort();
  if (mod.patterns < 0 || mod.patterns > 256)
    std::abort();
  return 0;
}
