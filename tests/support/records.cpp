#include "support/layouts.hpp"

#include <cstdint>

namespace testing_support {

namespace {

unsigned byte_at(const std::string &s, std::size_t at) {
  return static_cast<unsigned char>(s[at]);
}
int i16_at(const std::string &s, std::size_t at) {
  return static_cast<std::int16_t>(byte_at(s, at) | (byte_at(s, at + 1) << 8));
}
long long i32_at(const std::string &s, std::size_t at) {
  return static_cast<std::int32_t>(byte_at(s, at) | (byte_at(s, at + 1) << 8) |
                                   (byte_at(s, at + 2) << 16) |
                                   (static_cast<std::uint32_t>(byte_at(s, at + 3)) << 24));
}

// Walks length-prefixed sound entries over [pos, end); false when one overruns.
bool walk_sound_section(const std::string &file, std::size_t pos, std::size_t end,
                        std::vector<std::string> &out) {
  while (pos < end) {
    if (pos + 4 > end)
      return false;
    long long len = i32_at(file, pos);
    if (len < 0 || pos + 4 + static_cast<std::size_t>(len) > end)
      return false;
    out.push_back(file.substr(pos + 4, static_cast<std::size_t>(len)));
    pos += 4 + static_cast<std::size_t>(len);
  }
  return true;
}

} // namespace

ImageRecord read_image_record(const std::string &file) {
  ImageRecord r;
  if (file.size() < 4380)
    return r;
  r.head_whole = true;
  r.count = i16_at(file, 4378);
  std::size_t pos = 4380;
  while (pos + 15 <= file.size()) {
    long long len = i32_at(file, pos);
    if (len < 11 || pos + 4 + static_cast<std::size_t>(len) > file.size())
      return r;
    r.entries.push_back({len, static_cast<int>(byte_at(file, pos + 4)), file.substr(pos + 5, 10),
                         file.substr(pos + 15, static_cast<std::size_t>(len) - 11)});
    pos += 4 + static_cast<std::size_t>(len);
  }
  r.whole = pos == file.size();
  return r;
}

std::string expand_zero_runs(const std::string &stored) {
  std::string picture = stored.substr(0, 4);
  for (std::size_t i = 4; i < stored.size();) {
    std::size_t zero = stored.find('\0', i);
    if (zero == std::string::npos)
      zero = stored.size();
    picture.append(stored, i, zero - i);
    if (zero == stored.size())
      break;
    if (zero + 1 == stored.size())
      return {};
    picture.append(static_cast<unsigned char>(stored[zero + 1]), '\0');
    i = zero + 2;
  }
  return picture;
}

SoundRecord read_sound_record(const std::string &file) {
  SoundRecord r;
  static const std::string kSignature = std::string("VELMORAK\xC4SOFT\x1A", 14);
  if (file.size() < 20)
    return r;
  r.signature_ok = file.compare(0, 14, kSignature) == 0;
  r.mod_count = static_cast<int>(byte_at(file, 14));
  r.wav_count = static_cast<int>(byte_at(file, 15));
  r.wavpos = i32_at(file, 16);
  if (r.wavpos < 20 || static_cast<std::size_t>(r.wavpos) > file.size())
    return r;
  std::size_t wavpos = static_cast<std::size_t>(r.wavpos);
  r.whole = walk_sound_section(file, 20, wavpos, r.mods) &&
            walk_sound_section(file, wavpos, file.size(), r.wavs);
  return r;
}

MapRecord read_map_record(const std::string &file) {
  MapRecord r;
  static const std::string kSignature = "VELMORAK [MAP&TILE FILE]\x1A";
  if (file.size() < 25)
    return r;
  r.signature_ok = file.compare(0, 25, kSignature) == 0;
  std::size_t pos = 25;
  while (pos < file.size()) {
    if (pos + 4 > file.size())
      return r;
    MapEntry e{};
    e.map_x = i16_at(file, pos);
    e.map_y = i16_at(file, pos + 2);
    if (e.map_x < 0 || e.map_y < 0)
      return r;
    std::size_t m = static_cast<std::size_t>(e.map_x) * static_cast<std::size_t>(e.map_y);
    if (pos + 4 + m + 6 > file.size())
      return r;
    e.map = file.substr(pos + 4, m);
    std::size_t tile = pos + 4 + m;
    e.tile_x = i16_at(file, tile);
    e.tile_y = i16_at(file, tile + 2);
    e.tile_count = i16_at(file, tile + 4);
    if (e.tile_count < 0)
      return r;
    std::size_t t = static_cast<std::size_t>(e.tile_count) * 256;
    if (tile + 6 + t > file.size())
      return r;
    e.tiles = file.substr(tile + 6, t);
    r.entries.push_back(std::move(e));
    pos = tile + 6 + t;
  }
  r.whole = true;
  return r;
}

} // namespace testing_support
