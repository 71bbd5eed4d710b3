// Readers of the three record file layouts, written from the layouts alone (not from the
// tools' code), for tests that check what a run left behind.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ImageEntry {
  long long length;       // the length field: flag, name and data
  int flag;               // 1 compressed, 0 plain
  std::string name_field; // the 10 bytes of the code name
  std::string data;
};
struct ImageRecord {
  bool head_whole = false; // 4380 bytes or more
  int count = 0;           // the image count, signed
  std::vector<ImageEntry> entries;
  bool whole = false; // the entries end exactly at the end of the file
  bool consistent() const {
    return head_whole && whole && count == static_cast<int>(entries.size());
  }
};
ImageRecord read_image_record(const std::string &file);
// The picture that a compressed entry's data stands for; empty when the stream is cut.
std::string expand_zero_runs(const std::string &stored);

struct SoundRecord {
  bool signature_ok = false;
  int mod_count = 0;
  int wav_count = 0;
  long long wavpos = 0;
  std::vector<std::string> mods; // entries from offset 20 up to WAVPOS
  std::vector<std::string> wavs; // entries from WAVPOS to the end
  bool whole = false;            // both sections end exactly where they must
  bool consistent() const {
    return signature_ok && whole && mod_count == static_cast<int>(mods.size()) &&
           wav_count == static_cast<int>(wavs.size());
  }
};
SoundRecord read_sound_record(const std::string &file);

struct MapEntry {
  int map_x, map_y;
  std::string map;
  int tile_x, tile_y, tile_count;
  std::string tiles;
};
struct MapRecord {
  bool signature_ok = false;
  std::vector<MapEntry> entries;
  bool whole = false;
  bool consistent() const { return signature_ok && whole; }
};
MapRecord read_map_record(const std::string &file);

} // namespace testing_support
