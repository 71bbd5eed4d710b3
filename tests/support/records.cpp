/*
 * Turns a record held in a string into plain structs for tests to compare. Each reader gives the
 * library's check a callback that cuts the entry's stored bytes out of the string at the offsets
 * the entry reports, then copies the walk's own results once check returns. A broken file still
 * gives a result, holding the entries delivered up to then.
 */
#include "support/records.hpp"

#include "formats/image_record.hpp"
#include "formats/map_record.hpp"
#include "formats/sound_record.hpp"

namespace testing_support {

namespace {

formats::Source source_of(const std::string &file) {
  return formats::memory_source({reinterpret_cast<const std::uint8_t *>(file.data()), file.size()});
}

// A range that runs past the end is cut short, but an offset beyond the end throws
// std::out_of_range.
std::string bytes_at(const std::string &file, std::uint64_t offset, std::uint64_t n) {
  return file.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
}

} // namespace

ImageRecord read_image_record(const std::string &file) {
  namespace image = formats::image;
  ImageRecord r;
  formats::Source source = source_of(file);
  image::Walk walked = image::check(source, [&](const image::Entry &e) {
    // Filled by position: name, data and picture are all strings, so a swap would still compile.
    ImageEntry entry{e.length, e.flag, std::string(e.name.begin(), e.name.end()),
                     bytes_at(file, e.data_offset(), e.data_size()), ""};
    formats::Break broken =
        image::extract_picture(source, e, [&](const std::uint8_t *p, std::size_t n) {
          // Appends, since the picture may arrive in several pieces.
          entry.picture.append(reinterpret_cast<const char *>(p), n);
          return true;
        });
    // Stored even when the expansion broke, so a test can see the part that came out; the break
    // itself goes back to check.
    r.entries.push_back(std::move(entry));
    return broken;
  });
  r.count = walked.count;
  r.broken = walked.broken;
  return r;
}

SoundRecord read_sound_record(const std::string &file) {
  namespace sound = formats::sound;
  SoundRecord r;
  sound::Walk walked = sound::check(source_of(file), [&](const sound::Entry &e) {
    // Any section other than melodies counts as sounds.
    auto &section = e.section == formats::Section::melodies ? r.mods : r.wavs;
    section.push_back(bytes_at(file, e.data_offset(), e.length));
    return formats::Break{};
  });
  r.signature_ok = walked.signature_ok;
  r.mod_count = static_cast<int>(walked.counters.mod);
  r.wav_count = static_cast<int>(walked.counters.wav);
  r.wavpos = walked.counters.wavpos;
  r.broken = walked.broken;
  return r;
}

MapRecord read_map_record(const std::string &file) {
  namespace map = formats::map;
  MapRecord r;
  map::Walk walked = map::check(source_of(file), [&](const map::Entry &e) {
    // The order must match the fields of MapEntry, where swapped numbers would go unnoticed.
    r.entries.push_back({e.map.x, e.map.y, bytes_at(file, e.map_data_offset(), e.map_size()),
                         e.tile.x, e.tile.y, e.tile.count,
                         bytes_at(file, e.tile_data_offset(), e.tile_size())});
    return formats::Break{};
  });
  r.broken = walked.broken;
  return r;
}

} // namespace testing_support
