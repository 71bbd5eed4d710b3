// The three record files as tests see them: each read whole through the formats library's
// check, with the entries it walked and the first place where the file breaks its layout.
#pragma once

#include "formats/fault.hpp"

#include <string>
#include <vector>

namespace testing_support {

struct ImageEntry {
  long long length;       // the length field: flag, name and data
  int flag;               // 1 compressed, 0 plain
  std::string name_field; // the 10 bytes of the code name
  std::string data;       // as stored
  std::string picture;    // the picture file it stands for (expanded when compressed)
};
struct ImageRecord {
  int count = 0; // the image count, signed
  std::vector<ImageEntry> entries;
  formats::Break broken; // Fault::none when every invariant holds
  bool consistent() const { return broken.ok(); }
};
ImageRecord read_image_record(const std::string &file);

struct SoundRecord {
  bool signature_ok = false;
  int mod_count = 0;
  int wav_count = 0;
  long long wavpos = 0;
  std::vector<std::string> mods; // entries from offset 20 up to WAVPOS
  std::vector<std::string> wavs; // entries from WAVPOS to the end
  formats::Break broken;
  bool consistent() const { return signature_ok && broken.ok(); }
};
SoundRecord read_sound_record(const std::string &file);

struct MapEntry {
  int map_x, map_y;
  std::string map;
  int tile_x, tile_y, tile_count;
  std::string tiles;
  bool operator==(const MapEntry &) const = default;
};
struct MapRecord {
  std::vector<MapEntry> entries;
  formats::Break broken; // the signature included
  bool consistent() const { return broken.ok(); }
};
MapRecord read_map_record(const std::string &file);

} // namespace testing_support
