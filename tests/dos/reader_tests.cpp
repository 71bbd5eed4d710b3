// The C reader of dos/ (velrec.h) built for the host, held against the record tools' files and
// the host's own readers: every entry read back, the font's composition of every syllable,
// and the faults of broken files.
#include "records.hpp"
#include "support/records.hpp"

#include "formats/han8x10.hpp"
#include "formats/han8x10_compose.hpp"

extern "C" {
#include "velrec.h"
}

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

// The suite again over the reader built with VR_PIECE 1 takes another name.
#ifndef READER_SUITE
#define READER_SUITE DosReader
#endif

namespace {

using namespace dos_tests;
using testing_support::le16;
using testing_support::le32;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// A record file open for the reader through vrstdio.c.
struct Opened {
  // The VrFile is filled from this raw FILE pointer, so an Opened must outlive the VrImage,
  // VrSound or map lookups that read through its file member.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> fp{nullptr, std::fclose};
  VrFile file{};
  // A failure throws, which gtest reports as a failed test. By then fp is constructed, so a file
  // that opened but was refused by vr_stdio_file is still closed.
  explicit Opened(const std::string &path) : fp(std::fopen(path.c_str(), "rb"), std::fclose) {
    if (!fp || vr_stdio_file(&file, fp.get()) != VR_OK)
      throw std::runtime_error("cannot open " + path);
  }
};

// The pixels of an entry read in pieces of `piece` bytes.
int read_pixels(const VrImage &image, const VrImageEntry &entry, unsigned piece, std::string &out) {
  // An open that fails skips the loop, so the caller gets its code and an untouched out.
  VrPicture picture;
  int rc = vr_picture_open(&picture, &image, &entry);
  std::string buf(piece, '\0');
  // got starts at piece so that the first read happens; a short read then ends the loop. When the
  // pixels are a multiple of the piece, one more read has to give 0: 64000 pixels in pieces of 320
  // take 200 full reads and an empty one.
  for (unsigned got = piece; rc == VR_OK && got == piece;) {
    rc = vr_picture_read(&picture, reinterpret_cast<unsigned char *>(buf.data()), piece, &got);
    out.append(buf, 0, got);
  }
  return rc;
}

// One row of 3 + 600 + 1 + 252 + 2 + 251 = 1109 pixels. At 251 zeros a pair, 600 needs three pairs
// (251, 251, 98), 252 needs two (251, 1) and the closing 251 exactly one. The pixel 0xFB has the
// value of the largest count, so a reader that took a pixel for a count would show here.
std::string zero_run_picture() {
  // Runs of zeros past the 251 one pair can say, and a zero run that ends the picture.
  std::string pixels = std::string(3, '\x05') + std::string(600, '\0') + "\x07" +
                       std::string(252, '\0') + "\xFB\x1A" + std::string(251, '\0');
  return le16(static_cast<int>(pixels.size())) + le16(1) + pixels;
}

TEST(READER_SUITE, ReadsEveryImageEntryAsTheHostDoes) {
  TempDir dir;
  image_record(dir, "img.rec",
               {{"plain", picture(320, 200, 1, 0.0), false},
                {"packed", picture(320, 200, 2, 0.6), true},
                {"runs", zero_run_picture(), true},
                {"tennamesxx", picture(33, 7, 3, 0.3), false},
                {"wide", picture(400, 30, 4, 0.3), true}});
  // The host reader gives the expected values, so its own consistency check has to pass before the
  // C reader is compared with it.
  testing_support::ImageRecord host =
      testing_support::read_image_record(read_file(dir / "img.rec"));
  ASSERT_TRUE(host.consistent());
  Opened opened(dir / "img.rec");
  VrImage image;
  ASSERT_EQ(vr_image_open(&image, &opened.file), VR_OK);
  ASSERT_EQ(image.count, 5);
  std::string bytes = read_file(dir / "img.rec");
  // The offsets below follow from the head: the font's 360 glyphs of 10 rows lie at 10, the
  // palette's 768 bytes at 3610, the count at 4378, and the entries begin at 4380.
  unsigned char font[VR_FONT_SIZE], palette[VR_PALETTE_SIZE], glyph[VR_GLYPH_ROWS];
  ASSERT_EQ(vr_image_font(&image, font), VR_OK);
  ASSERT_EQ(vr_image_palette(&image, palette), VR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(font), sizeof font), bytes.substr(10, 3600));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(palette), sizeof palette),
            bytes.substr(3610, 768));
  // Glyph 359 is the last, at 3590 within the font; 360 is the first number out of range.
  ASSERT_EQ(vr_image_glyph(&image, 359, glyph), VR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(glyph), 10), bytes.substr(10 + 3590, 10));
  EXPECT_EQ(vr_image_glyph(&image, 360, glyph), VR_E_ARG);

  VrImageEntry entry;
  int rc = vr_image_first(&image, &entry);
  // rc belongs to the entry the round is about to check, and the step moves i and entry together.
  // After the last round it holds the answer of the step past the last entry, which must be
  // VR_END.
  for (std::size_t i = 0; i < host.entries.size(); ++i, rc = vr_image_next(&image, &entry)) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    ASSERT_EQ(rc, VR_OK);
    const testing_support::ImageEntry &want = host.entries[i];
    EXPECT_EQ(entry.number, static_cast<int>(i + 1));
    EXPECT_EQ(entry.length, want.length);
    EXPECT_EQ(entry.flag, want.flag);
    // A name of ten characters fills its field and leaves no zero byte: find then gives npos and
    // substr takes the whole field. The reader has to end its own copy of the name in that case
    // too.
    EXPECT_EQ(std::string(entry.name), want.name_field.substr(0, want.name_field.find('\0')));
    EXPECT_EQ(entry.data_size, static_cast<long>(want.data.size()));
    // Pieces of 1 and 3 stop inside zero runs, so the rest of a run must be carried over to the
    // next call. 4096 is more than the whole of "runs", which comes back in one short read.
    for (unsigned piece : {1u, 3u, 251u, 320u, 4096u}) {
      std::string pixels;
      EXPECT_EQ(read_pixels(image, entry, piece, pixels), VR_OK) << "pieces of " << piece;
      // The host's picture starts with x and y, two bytes each, which vr_picture_read leaves out.
      EXPECT_EQ(pixels, want.picture.substr(4)) << "pieces of " << piece;
    }
    long size = 0;
    EXPECT_EQ(vr_picture_size(&image, &entry, &size), VR_OK);
    // Unlike the pixels read above, the size counts the four bytes of x and y: 1113 for "runs".
    EXPECT_EQ(size, static_cast<long>(want.picture.size()));
    VrImageEntry found;
    // The same argument may be a number or a name, and both ways must lead to the same place in
    // the file.
    ASSERT_EQ(vr_image_find(&image, std::to_string(i + 1).c_str(), &found), VR_OK);
    EXPECT_EQ(found.offset, entry.offset);
    ASSERT_EQ(vr_image_find(&image, entry.name, &found), VR_OK);
    EXPECT_EQ(found.offset, entry.offset);
  }
  EXPECT_EQ(rc, VR_END);
  long end = 0;
  // The walk's end must be the file's size, so no byte behind the last entry goes unnoticed.
  EXPECT_EQ(vr_image_end(&image, &end), VR_OK);
  EXPECT_EQ(end, static_cast<long>(bytes.size()));
  VrImageEntry none;
  EXPECT_EQ(vr_image_find(&image, "6", &none), VR_E_NOENTRY);
  EXPECT_EQ(vr_image_find(&image, "nameless", &none), VR_E_NOENTRY);
  EXPECT_EQ(vr_image_find(&image, "tennamesx", &none), VR_E_NOENTRY); // a name is matched whole
}

TEST(READER_SUITE, ComposesEverySyllableAsTheHostFontDoes) {
  namespace compose = formats::han8x10_compose;
  // 19 initials, 21 vowels and 28 finals, the absent one included, make 11172 syllables, 0xAC00 to
  // 0xD7A3. The two codes refused after the loop are the neighbours of that range.
  for (unsigned code = 0xAC00; code < 0xAC00 + 11172; ++code) {
    compose::SyllableGlyphs want = compose::glyphs_of(static_cast<char32_t>(code));
    // Set to -1 so that a part the reader forgot to write cannot pass by keeping the last
    // syllable's value.
    int initial = -1, vowel = -1, final_part = -1;
    ASSERT_EQ(vr_syllable_glyphs(code, &initial, &vowel, &final_part), VR_OK) << code;
    ASSERT_EQ(initial, static_cast<int>(want.initial)) << code;
    ASSERT_EQ(vowel, static_cast<int>(want.vowel)) << code;
    ASSERT_EQ(final_part, static_cast<int>(want.final_part)) << code;
    unsigned char cell[VR_GLYPH_ROWS];
    ASSERT_EQ(vr_syllable_cell(formats::kFontTable.data(), code, cell), VR_OK);
    compose::Cell host = compose::compose(want);
    ASSERT_TRUE(std::equal(host.begin(), host.end(), cell)) << code;
  }
  int a, b, c;
  unsigned char cell[VR_GLYPH_ROWS];
  EXPECT_EQ(vr_syllable_glyphs(0xABFF, &a, &b, &c), VR_E_ARG);
  EXPECT_EQ(vr_syllable_glyphs(0xD7A4, &a, &b, &c), VR_E_ARG);
  // A code outside the syllables must be refused here as well, not just by vr_syllable_glyphs.
  EXPECT_EQ(vr_syllable_cell(formats::kFontTable.data(), 0x41, cell), VR_E_ARG);
}

// ---- broken image records ------------------------------------------------------------------

struct ImageBreak {
  const char *what;
  // Edits a record of two entries: "first" (plain 4 x 2) and "second" (zero-run 4 x 2).
  std::string (*edit)(std::string);
  // The expected results of opening, of finding "second" and of reading its pixels. The find is
  // made even after a failed open, which must leave an image without entries to find. read_second
  // is compared only when find_second is VR_OK; elsewhere its 0 is a filler.
  int open, find_second, read_second;
};

// This is 4407: the head, then entry 1's length field, its flag and ten-byte name (11), and its x,
// y and 8 pixels (12). From here the flag is at +4, the name at +5, x at +15 and y at +17.
constexpr std::size_t kSecond = 4380 + 4 + 11 + 12; // entry 2's length field

// s is a copy, so the caller's record stays whole for the next case.
std::string put32(std::string s, std::size_t at, long long v) {
  return s.replace(at, 4, le32(v));
}

// Each edit aims at one check. 0x7FFFFFF0 plus the entry's offset passes the largest signed 32-bit
// number, so a bounds check that adds them in 32 bits would wrap and accept it. A length of 10 is
// one less than flag and name need, and 0xFFFFFFFF must be read as -1. The 4379-byte file lacks
// one byte of the head.
const ImageBreak kImageBreaks[] = {
    {"a cut entry", [](std::string s) { return s.substr(0, s.size() - 2); }, VR_OK, VR_E_LENGTH, 0},
    {"an entry's head cut", [](std::string s) { return s.substr(0, kSecond + 9); }, VR_OK, VR_E_CUT,
     0},
    {"a length beyond the file", [](std::string s) { return put32(s, kSecond, 0x7FFFFFF0); }, VR_OK,
     VR_E_LENGTH, 0},
    {"a length below 11", [](std::string s) { return put32(s, kSecond, 10); }, VR_OK, VR_E_SHORT,
     0},
    {"a negative length", [](std::string s) { return put32(s, kSecond, 0xFFFFFFFF); }, VR_OK,
     VR_E_SHORT, 0},
    {"a count beyond the entries", [](std::string s) { return s.replace(4378, 2, le16(3)); }, VR_OK,
     VR_OK, VR_OK},
    {"a negative count", [](std::string s) { return s.replace(4378, 2, le16(-1)); }, VR_E_COUNT,
     VR_E_NOENTRY, 0},
    {"a stream cut after a 0x00",
     [](std::string s) {
       // s itself does not grow, hence the + 1 for the added byte. With the length made to agree,
       // finding the entry succeeds and the fault shows only when the stream is decoded.
       return put32(s + '\0', kSecond, static_cast<long long>(s.size() - kSecond - 4 + 1));
     },
     VR_OK, VR_OK, VR_E_STREAM},
    {"more pixels than x * y",
     [](std::string s) {
       // The added byte is a ninth pixel for a picture of 4 x 2; the length again agrees, so only
       // the pixel count is wrong.
       return put32(s + '\x09', kSecond, static_cast<long long>(s.size() - kSecond - 4 + 1));
     },
     VR_OK, VR_OK, VR_E_PICTURE},
    {"fewer pixels than x * y",
     [](std::string s) { return s.replace(kSecond + 15 + 2, 2, le16(3)); }, VR_OK, VR_OK,
     VR_E_PICTURE},
    {"a negative x", [](std::string s) { return s.replace(kSecond + 15, 2, le16(-4)); }, VR_OK,
     VR_OK, VR_E_PICTURE},
    {"another signature", [](std::string s) { return s.replace(0, 4, "VelW"); }, VR_E_KIND,
     VR_E_NOENTRY, 0},
    {"a file shorter than the head", [](std::string s) { return s.substr(0, 4379); }, VR_E_HEAD,
     VR_E_NOENTRY, 0},
};

TEST(READER_SUITE, RefusesBrokenImageRecords) {
  TempDir dir;
  // The second picture holds zero bytes, so its string needs the explicit length 8; without it the
  // literal would end after the first pixel.
  image_record(dir, "img.rec",
               {{"first", le16(4) + le16(2) + "\1\2\3\4\5\6\7\x08", false},
                {"second", le16(4) + le16(2) + std::string("\1\0\0\0\0\0\0\2", 8), true}});
  std::string good = read_file(dir / "img.rec");
  // Guards kSecond: if the layout or the first entry changed, the edits would hit other bytes and
  // the cases would test something else.
  ASSERT_EQ(good.substr(kSecond + 5, 6), "second");
  for (const ImageBreak &c : kImageBreaks) {
    SCOPED_TRACE(c.what);
    write_file(dir / "broken.rec", c.edit(good));
    Opened opened(dir / "broken.rec");
    VrImage image;
    VrImageEntry entry;
    EXPECT_EQ(vr_image_open(&image, &opened.file), c.open);
    int found = vr_image_find(&image, "second", &entry);
    EXPECT_EQ(found, c.find_second);
    if (found == VR_OK) {
      std::string pixels;
      EXPECT_EQ(read_pixels(image, entry, 3, pixels), c.read_second);
    }
  }
  // The count beyond the entries shows where the walk passes the last one.
  write_file(dir / "broken.rec", good.replace(4378, 2, le16(3)));
  // The replace above changed good itself, so this part has to stay behind the loop that edits
  // good.
  Opened opened(dir / "broken.rec");
  VrImage image;
  VrImageEntry entry;
  ASSERT_EQ(vr_image_open(&image, &opened.file), VR_OK);
  // Number 3 is within the stored count, so the answer is not VR_E_NOENTRY: the walk runs out of
  // file before it gets there.
  EXPECT_EQ(vr_image_find(&image, "3", &entry), VR_E_COUNT);
}

// ---- sound and map records -----------------------------------------------------------------

TEST(READER_SUITE, FindsEverySoundEntryAndRefusesBrokenOnes) {
  TempDir dir;
  // An empty melody checks that an entry of length 0 is stepped over and read, and 70000 bytes
  // that lengths beyond 65535 are kept whole.
  sound_record(dir, "snd.rec", {"melody one", std::string(), "M3"},
               {"a sound", testing_support::random_bytes(70000, 9)});
  testing_support::SoundRecord host =
      testing_support::read_sound_record(read_file(dir / "snd.rec"));
  ASSERT_TRUE(host.consistent());
  {
    Opened opened(dir / "snd.rec");
    VrSound sound;
    ASSERT_EQ(vr_sound_open(&sound, &opened.file), VR_OK);
    EXPECT_EQ(sound.melodies, 3);
    EXPECT_EQ(sound.sounds, 2);
    EXPECT_EQ(sound.wavpos, host.wavpos);
    // Numbers start at 1 again in each section.
    for (int section : {VR_MELODIES, VR_SOUNDS}) {
      const std::vector<std::string> &want = section == VR_MELODIES ? host.mods : host.wavs;
      for (std::size_t i = 0; i < want.size(); ++i) {
        VrSoundEntry entry;
        ASSERT_EQ(vr_sound_find(&sound, section, static_cast<long>(i + 1), &entry), VR_OK);
        ASSERT_EQ(entry.length, static_cast<long>(want[i].size()));
        std::string data(want[i].size(), '\0');
        ASSERT_EQ(vr_read(&opened.file, entry.data_offset,
                          reinterpret_cast<unsigned char *>(data.data()),
                          static_cast<unsigned>(data.size())),
                  VR_OK);
        EXPECT_EQ(data, want[i]);
      }
      VrSoundEntry entry;
      // For the melodies, number 4 must not run on into the first sound, which follows them in the
      // file.
      EXPECT_EQ(vr_sound_find(&sound, section, static_cast<long>(want.size() + 1), &entry),
                VR_E_NOENTRY);
    }
  }
  std::string good = read_file(dir / "snd.rec");
  struct Case {
    const char *what;
    std::string bytes;
    // find is the result for sound 2, the last one. It is asked for even when the open failed, and
    // must then be VR_E_NOENTRY.
    int open, find;
  } cases[] = {
      {"WAVPOS beyond the file", put32(good, 16, static_cast<long long>(good.size() + 1)),
       VR_E_COUNT, VR_E_NOENTRY},
      {"a sound cut", good.substr(0, good.size() - 1), VR_OK, VR_E_LENGTH},
      {"a count beyond the sounds", std::string(good).replace(15, 1, "\3"), VR_OK, VR_OK},
      {"another signature", std::string(good).replace(0, 1, "W"), VR_E_KIND, VR_E_NOENTRY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "broken.rec", c.bytes);
    Opened opened(dir / "broken.rec");
    VrSound sound;
    VrSoundEntry entry;
    EXPECT_EQ(vr_sound_open(&sound, &opened.file), c.open);
    EXPECT_EQ(vr_sound_find(&sound, VR_SOUNDS, 2L, &entry), c.find);
  }
  // Byte 15 is the count of sounds. Sound 2 was still found with the count at 3; asking for sound
  // 3 reaches the missing entry.
  write_file(dir / "broken.rec", good.replace(15, 1, "\3"));
  Opened opened(dir / "broken.rec");
  VrSound sound;
  VrSoundEntry entry;
  ASSERT_EQ(vr_sound_open(&sound, &opened.file), VR_OK);
  EXPECT_EQ(vr_sound_find(&sound, VR_SOUNDS, 3L, &entry), VR_E_COUNT);
}

TEST(READER_SUITE, FindsEveryMapEntryAndRefusesBrokenOnes) {
  TempDir dir;
  // The second entry has neither map places nor tiles. The third is at the limits: 255 * 257 =
  // 65535 places and 255 tiles.
  map_record(dir, "map.rec", {{3, 2, 5, 7, 1}, {0, 9, 16, 16, 0}, {255, 257, 1, 2, 255}});
  testing_support::MapRecord host = testing_support::read_map_record(read_file(dir / "map.rec"));
  ASSERT_TRUE(host.consistent());
  Opened opened(dir / "map.rec");
  ASSERT_EQ(vr_map_open(&opened.file), VR_OK);
  for (std::size_t i = 0; i < host.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const testing_support::MapEntry &want = host.entries[i];
    VrMapEntry entry;
    ASSERT_EQ(vr_map_find(&opened.file, static_cast<long>(i + 1), &entry), VR_OK);
    EXPECT_EQ(entry.map_x, want.map_x);
    EXPECT_EQ(entry.map_y, want.map_y);
    EXPECT_EQ(entry.tile_x, want.tile_x);
    EXPECT_EQ(entry.tile_y, want.tile_y);
    EXPECT_EQ(entry.tile_count, want.tile_count);
    // For the second entry both sizes are 0, and reading nothing must still give VR_OK.
    std::string map(entry.map_size, '\0'), tiles(entry.tile_size, '\0');
    ASSERT_EQ(vr_read(&opened.file, entry.map_offset, reinterpret_cast<unsigned char *>(map.data()),
                      entry.map_size),
              VR_OK);
    ASSERT_EQ(vr_read(&opened.file, entry.tile_offset,
                      reinterpret_cast<unsigned char *>(tiles.data()), entry.tile_size),
              VR_OK);
    EXPECT_EQ(map, want.map);
    EXPECT_EQ(tiles, want.tiles);
  }
  VrMapEntry entry;
  EXPECT_EQ(vr_map_find(&opened.file, 4L, &entry), VR_E_NOENTRY);

  std::string good = read_file(dir / "map.rec");
  // The 25-byte head, then entry 1: 10 bytes of fixed fields, 3 * 2 = 6 map places and one tile.
  // The tile counts 256 bytes although it is 5 x 7, so 255 tiles take 65280 bytes and 256 would
  // take 65536, past 16 bits.
  constexpr std::size_t kEntry2 = 25 + 10 + 6 + 256;
  struct Case {
    const char *what;
    std::string bytes;
    int find;
  } cases[] = {
      {"a map of more than 65535 places",
       std::string(good).replace(kEntry2, 4, le16(256) + le16(256)), VR_E_BOUNDS},
      {"a negative map x", std::string(good).replace(kEntry2, 2, le16(-1)), VR_E_BOUNDS},
      {"a tile count of 256", std::string(good).replace(kEntry2 + 4 + 0 + 4, 2, le16(256)),
       VR_E_BOUNDS},
      {"a map beyond the file", good.substr(0, kEntry2 + 10 + 4 + 100), VR_E_LENGTH},
      {"a cut tile block", good.substr(0, kEntry2 + 6), VR_E_CUT},
      {"cut tiles", good.substr(0, good.size() - 1), VR_E_LENGTH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "broken.rec", c.bytes);
    Opened broken(dir / "broken.rec");
    VrMapEntry e;
    // Entry 3 is asked for so that the walk has to pass the damaged entry 2, or meets the cut in
    // entry 3 itself. The lookup works on the file directly, without vr_map_open before it.
    EXPECT_EQ(vr_map_find(&broken.file, 3L, &e), c.find);
  }
}

} // namespace
