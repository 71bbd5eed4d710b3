// Record files and the record tools' inputs byte by byte, for the tests: the one builder that
// every suite uses. The signatures are spelt out here rather than taken from formats/, so that
// a fault in the library's constants cannot hide from the tests. A record can be said as a
// table of its entries:
//
//   image_record({{"BALL", picture}, {"PACK", stream, true}})
//   sound_record({mod}, {wav})
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// ---- image records ------------------------------------------------------------------------

// The head: signature, the built-in font and palette, and this image count.
std::string image_head(int count);
// The same with every font and palette byte `fill`.
std::string image_head(int count, char fill);
// One entry: length (11 + data), the flag, the code name zero-padded to 10 bytes, the data.
std::string image_entry(const std::string &name, bool zero_run, const std::string &data);
// One entry with whatever length field and flag it is given.
std::string image_entry_raw(long long length, int flag, const std::string &name,
                            const std::string &data);

struct PictureRow {
  std::string name;
  std::string data; // as stored
  bool zero_run = false;
};
// A whole record: the head counting the rows, then the rows.
std::string image_record(const std::vector<PictureRow> &rows);

// ---- sound records ------------------------------------------------------------------------

std::string sound_head(int melodies, int sounds, long long wavpos);
// One entry: the length, then the data.
std::string sound_entry(const std::string &data);
// A whole record: the melodies, then the sounds, WAVPOS where the sounds begin.
std::string sound_record(const std::vector<std::string> &melodies,
                         const std::vector<std::string> &sounds);

// ---- map records and their inputs ---------------------------------------------------------

std::string map_signature();
// A MAP file: x, y, then the map bytes.
std::string map_file(int x, int y, const std::string &data);
// A TILE file: x, y, count, the byte the record does not keep, then the tiles.
std::string tile_file(int x, int y, int count, int dropped, const std::string &data);

// ---- folders ------------------------------------------------------------------------------

// Every file below the folder (links as "-> target", a FIFO or device by its kind, folders as
// "(folder)"), by relative name: compared before and after a run, it proves nothing changed.
std::map<std::string, std::string> snapshot(const std::string &folder);

} // namespace testing_support
