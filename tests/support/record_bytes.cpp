/*
 * Builds records by joining fixed-width fields, with the whole-record builders made from the same
 * head and entry builders that tests can call alone. Arguments are not checked, which lets a test
 * write a false count or length. Numbers are cut to the width of their field. The folder snapshot
 * at the end goes the other way, from disk into a map.
 */
#include "support/record_bytes.hpp"

#include "support/files.hpp"

#include "formats/han8x10.hpp"
#include "formats/palette.hpp"

#include <filesystem>

namespace testing_support {

namespace {

// Functions, not constants: other files' constants are built from them before main.
std::string image_signature() {
  return bytes({'V', 'e', 'l', 'V', 0xFE, 'I', 'm', '1', '1', 0x1A});
}
std::string sound_signature() {
  // The length is 8 + 1 + 4 + 1 and must follow any change to the text.
  return std::string("VELMORAK\xC4SOFT\x1A", 14);
}
// Signature 14, two counters of one byte, WAVPOS 4.
constexpr std::size_t kSoundHeadSize = 20;

} // namespace

std::string image_head(int count) {
  std::string head = image_signature();
  head.append(formats::kFontTable.begin(), formats::kFontTable.end());
  head.append(formats::kPaletteTable.begin(), formats::kPaletteTable.end());
  return head + le16(count);
}

std::string image_head(int count, char fill) {
  return image_signature() + std::string(3600 + 768, fill) + le16(count);
}

std::string image_entry_raw(long long length, int flag, const std::string &name,
                            const std::string &data) {
  std::string field = name;
  // Pads a short name with zeros and also cuts one longer than 10 bytes.
  field.resize(10, '\0');
  // A negative length goes in as two's complement: -20 becomes EC FF FF FF.
  return le32(length) + bytes({flag}) + field + data;
}

std::string image_entry(const std::string &name, bool zero_run, const std::string &data) {
  // 11 is the flag byte plus the 10 name bytes; the length field does not count itself.
  return image_entry_raw(11 + static_cast<long long>(data.size()), zero_run ? 1 : 0, name, data);
}

std::string image_record(const std::vector<PictureRow> &rows) {
  std::string record = image_head(static_cast<int>(rows.size()));
  for (const PictureRow &row : rows)
    record += image_entry(row.name, row.zero_run, row.data);
  return record;
}

std::string sound_head(int melodies, int sounds, long long wavpos) {
  return sound_signature() + bytes({melodies, sounds}) + le32(wavpos);
}

std::string sound_entry(const std::string &data) {
  return le32(static_cast<long long>(data.size())) + data;
}

std::string sound_record(const std::vector<std::string> &melodies,
                         const std::vector<std::string> &sounds) {
  std::string entries;
  for (const std::string &mod : melodies)
    entries += sound_entry(mod);
  // Must be worked out between the two loops, while entries holds the melodies alone. One melody
  // of 5 bytes gives 20 + 4 + 5 = 29; with none it is 20.
  long long wavpos = static_cast<long long>(kSoundHeadSize + entries.size());
  for (const std::string &wav : sounds)
    entries += sound_entry(wav);
  return sound_head(static_cast<int>(melodies.size()), static_cast<int>(sounds.size()), wavpos) +
         entries;
}

std::string map_signature() {
  return std::string("VELMORAK [MAP&TILE FILE]") + "\x1A";
}

std::string map_file(int x, int y, const std::string &data) {
  return le16(x) + le16(y) + data;
}

std::string tile_file(int x, int y, int count, int dropped, const std::string &data) {
  return le16(x) + le16(y) + le16(count) + bytes({dropped}) + data;
}

std::map<std::string, std::string> snapshot(const std::string &folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto &item : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(item.path(), folder).generic_string();
    // Links come first because is_directory follows them and would list a link to a folder as a
    // folder.
    if (item.is_symlink())
      files[name] = "-> " + fs::read_symlink(item.path()).string();
    else if (item.is_directory())
      files[name] = "(folder)";
    else if (!item.is_regular_file())
      files[name] = "(not a file)"; // a FIFO would hang a read
    else
      files[name] = read_file(item.path().string());
  }
  return files;
}

} // namespace testing_support
