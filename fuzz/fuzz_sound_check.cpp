// The sound record's walk and check over arbitrary bytes as a whole file: every entry lies in
// its section, and a file that passes the check holds as many entries as its counts say.
#include "formats/sound_record.hpp"

#include <cstdint>
#include <cstdlib>

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Source source = memory_source({data, size});
  std::uint32_t melodies = 0, sounds = 0;
  std::uint64_t last_end = sound::kFirstEntryOffset;
  sound::Walk checked = sound::check(source, [&](const sound::Entry &e) {
    if (e.offset != last_end || e.end() > size)
      std::abort();
    last_end = e.end();
    (e.section == Section::melodies ? melodies : sounds) += 1;
    return Break{};
  });
  if (melodies != checked.melodies || sounds != checked.sounds)
    std::abort();
  if (checked.broken.ok() &&
      (melodies != checked.counters.mod || sounds != checked.counters.wav || last_end != size))
    std::abort();
  return 0;
}
