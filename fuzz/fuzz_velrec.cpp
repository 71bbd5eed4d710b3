// The DOS reader (dos/velrec.c) over arbitrary bytes, held against formats/: it walks the same
// entries of an image, sound or map record and stops where the host's walk stops, reads only
// inside the file, and a picture it expands whole is the picture the host extracts.
#include "formats/image_record.hpp"
#include "formats/map_record.hpp"
#include "formats/sound_record.hpp"

extern "C" {
#include "velrec.h"
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace formats;

namespace {

// The callback's handle points at this; it borrows the bytes, so their buffer must stay put while
// the reader runs.
struct Memory {
  const std::uint8_t *bytes;
  std::size_t size;
};

// The offset is checked before the subtraction, so size - offset cannot wrap: with 10 bytes,
// offset 8 and n 3 abort because 3 > 2.
int memory_read(void *handle, long offset, unsigned char *buf, unsigned n) {
  auto *m = static_cast<Memory *>(handle);
  if (offset < 0 || static_cast<std::size_t>(offset) > m->size || n > m->size - offset)
    std::abort(); // the reader asked for bytes outside the file
  std::memcpy(buf, m->bytes + offset, n);
  return 0;
}

void require(bool ok) {
  if (!ok)
    std::abort();
}

// Collects the host's entries first, then steps the DOS reader through the same bytes and matches
// its entry n with host[n], reading each picture in pieces to compare it with the host's
// extraction.
void image_case(const VrFile &file, const Source &source, unsigned piece) {
  VrImage image;
  if (vr_image_open(&image, &file) != VR_OK)
    return;
  std::vector<image::Entry> host;
  image::Walk walked = image::walk(source, [&](const image::Entry &e) {
    host.push_back(e);
    return Break{};
  });
  VrImageEntry entry;
  std::size_t n = 0;
  std::vector<unsigned char> buf(piece);
  int rc = vr_image_first(&image, &entry);
  for (; rc == VR_OK; rc = vr_image_next(&image, &entry), ++n) {
    // The bound comes first, so an extra entry fails here instead of indexing past the host's
    // list.
    require(n < host.size() && entry.offset == static_cast<long>(host[n].offset) &&
            entry.length == static_cast<long>(host[n].length));
    VrPicture picture;
    std::string pixels;
    int read = vr_picture_open(&picture, &image, &entry);
    // got starts at piece only to enter the loop. The append is the step expression, so it runs
    // before the condition is tested and the last, short piece is kept too.
    for (unsigned got = piece; read == VR_OK && got == piece;
         pixels.append(buf.data(), buf.data() + got))
      read = vr_picture_read(&picture, buf.data(), piece, &got);
    std::string extracted;
    Break b = image::extract_picture(source, host[n], [&](const std::uint8_t *p, std::size_t k) {
      extracted.append(reinterpret_cast<const char *>(p), k);
      return true;
    });
    // Only a picture the DOS reader finishes is compared. Its pieces lack the first four bytes of
    // the host's output, while the size checked below counts them.
    if (read == VR_OK)
      require(b.ok() && extracted.substr(4) == pixels);
    long size = 0;
    if (vr_picture_size(&image, &entry, &size) == VR_OK && entry.flag == 1)
      require(b.ok() && static_cast<std::size_t>(size) == extracted.size());
  }
  // Catches a reader that stops early, which the checks inside the loop cannot see.
  require(n == host.size());
  require(rc == VR_END ? walked.broken.ok() : !walked.broken.ok());
}

// The host lists both sections in one walk, so n runs on across them and is not reset for the
// second.
void sound_case(const VrFile &file, const Source &source) {
  VrSound sound;
  if (vr_sound_open(&sound, &file) != VR_OK)
    return;
  std::vector<sound::Entry> host;
  sound::Walk walked = sound::walk(source, [&](const sound::Entry &e) {
    host.push_back(e);
    return Break{};
  });
  std::size_t n = 0;
  bool whole = true;
  for (int section : {VR_MELODIES, VR_SOUNDS}) {
    VrSoundEntry entry;
    // After a break in the first section, VR_END merely skips the loop for the second; whole stays
    // false.
    int rc = whole ? vr_sound_first(&sound, section, &entry) : VR_END;
    for (; rc == VR_OK; rc = vr_sound_next(&sound, &entry), ++n)
      require(n < host.size() && entry.offset == static_cast<long>(host[n].offset) &&
              entry.length == static_cast<long>(host[n].length) &&
              entry.number == static_cast<long>(host[n].number));
    whole = whole && rc == VR_END;
  }
  require(n == host.size() && whole == walked.broken.ok());
}

void map_case(const VrFile &file, const Source &source) {
  if (vr_map_open(&file) != VR_OK)
    return;
  std::vector<map::Entry> host;
  map::Walk walked = map::walk(source, [&](const map::Entry &e) {
    host.push_back(e);
    return Break{};
  });
  VrMapEntry entry;
  std::size_t n = 0;
  int rc = vr_map_first(&file, &entry);
  for (; rc == VR_OK; rc = vr_map_next(&file, &entry), ++n)
    require(n < host.size() && entry.offset == static_cast<long>(host[n].offset) &&
            entry.end == static_cast<long>(host[n].end()) &&
            entry.tile_count == host[n].tile.count);
  require(n == host.size() && (rc == VR_END) == walked.broken.ok());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The first byte picks the kind and the piece size of the picture reads; the rest follows
  // the kind's signature (and, for an image, a zero-filled font and palette).
  if (size < 1)
    return 0;
  static const char *const signatures[] = {"VelV\xFEIm11\x1A", "VELMORAK\xC4SOFT\x1A",
                                           "VELMORAK [MAP&TILE FILE]\x1A"};
  int kind = data[0] % 3;
  // Gives 1 to 67, never an empty piece: byte 198 is kind 0 with 1 + 66 = 67, byte 201 is kind 0
  // with 1 + 67 % 67 = 1.
  unsigned piece = 1 + data[0] / 3 % 67;
  std::vector<std::uint8_t> file(signatures[kind],
                                 signatures[kind] + std::strlen(signatures[kind]));
  if (kind == 0)
    file.resize(4378, 0);
  file.insert(file.end(), data + 1, data + size);
  // Taken only after the insert, which may move the vector's storage.
  Memory memory{file.data(), file.size()};
  VrFile vr{memory_read, &memory, static_cast<long>(file.size())};
  Source source = memory_source({file.data(), file.size()});
  int found = 0;
  // The signatures must stay in the order of the reader's kind numbers, which start at 1.
  require(vr_kind(&vr, &found) == VR_OK && found == kind + 1);
  if (kind == 0)
    image_case(vr, source, piece);
  else if (kind == 1)
    sound_case(vr, source);
  else
    map_case(vr, source);
  return 0;
}
