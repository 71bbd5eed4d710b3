/* velrec.c: the record reader declared in velrec.h. Plain C89; see there. */
#include "velrec.h"

#include <string.h>

/* ---- fields and the file ------------------------------------------------------------------- */

static int get16(const unsigned char *p) {
  /* A signed 16-bit field on any int of 16 bits or more, without relying on how a compiler
     converts an out-of-range unsigned value. */
  unsigned v = (unsigned)p[0] | ((unsigned)p[1] << 8);
  return v < 0x8000u ? (int)v : -(int)(0xFFFFu - v) - 1;
}

static long get32(const unsigned char *p) {
  unsigned long v = (unsigned long)p[0] | ((unsigned long)p[1] << 8) | ((unsigned long)p[2] << 16) |
                    ((unsigned long)p[3] << 24);
  return v < 0x80000000UL ? (long)v : -(long)(0xFFFFFFFFUL - v) - 1;
}

int vr_read(const VrFile *file, long offset, unsigned char *buf, unsigned n) {
  if (offset < 0 || offset > file->size || (long)n > file->size - offset)
    return VR_E_LENGTH;
  if (n == 0)
    return VR_OK;
  return file->read(file->handle, offset, buf, n) == 0 ? VR_OK : VR_E_READ;
}

static const unsigned char image_signature[VR_IMAGE_SIGNATURE_SIZE] = {'V', 'e', 'l', 'V', 0xFE,
                                                                       'I', 'm', '1', '1', 0x1A};
static const unsigned char sound_signature[VR_SOUND_SIGNATURE_SIZE] = {
    'V', 'E', 'L', 'M', 'O', 'R', 'A', 'K', 0xC4, 'S', 'O', 'F', 'T', 0x1A};
static const char map_signature[VR_MAP_SIGNATURE_SIZE + 1] = "VELMORAK [MAP&TILE FILE]\032";

/* Whether the file starts with the n bytes of sig. */
static int signed_as(const VrFile *file, const unsigned char *sig, unsigned n, int *matches) {
  unsigned char head[VR_MAP_SIGNATURE_SIZE];
  int rc;
  *matches = 0;
  if (file->size < (long)n)
    return VR_OK;
  rc = vr_read(file, 0L, head, n);
  if (rc == VR_OK)
    *matches = memcmp(head, sig, n) == 0;
  return rc;
}

/* Checks the signature and that the file holds its record's head. */
static int open_kind(const VrFile *file, const unsigned char *sig, unsigned n, long head) {
  int matches, rc = signed_as(file, sig, n, &matches);
  if (rc != VR_OK)
    return rc;
  if (!matches)
    return file->size < (long)n ? VR_E_HEAD : VR_E_KIND;
  return file->size < head ? VR_E_HEAD : VR_OK;
}

int vr_kind(const VrFile *file, int *kind) {
  int matches, rc;
  *kind = 0;
  rc = signed_as(file, image_signature, VR_IMAGE_SIGNATURE_SIZE, &matches);
  if (rc == VR_OK && matches)
    *kind = VR_KIND_IMAGE;
  if (rc == VR_OK && !*kind)
    rc = signed_as(file, sound_signature, VR_SOUND_SIGNATURE_SIZE, &matches);
  if (rc == VR_OK && !*kind && matches)
    *kind = VR_KIND_SOUND;
  if (rc == VR_OK && !*kind)
    rc = signed_as(file, (const unsigned char *)map_signature, VR_MAP_SIGNATURE_SIZE, &matches);
  if (rc == VR_OK && !*kind && matches)
    *kind = VR_KIND_MAP;
  if (rc == VR_OK && !*kind)
    rc = VR_E_KIND;
  return rc;
}

const char *vr_error_text(int code) {
  static const char *const texts[] = {
      "the file cannot be read",
      "not a record of this kind (its signature is another)",
      "shorter than the head of its record",
      "an entry's head runs past the end of the file",
      "an entry's length runs past the end of the file",
      "an entry's length is below 11",
      "a zero-run stream ends between a 0x00 and its count",
      "the head's counts disagree with the entries",
      "a map entry's sizes are out of bounds",
      "the picture's x * y is not the number of its pixels",
      "no such entry",
      "an argument out of range",
  };
  if (code == VR_OK)
    return "done";
  if (code == VR_END)
    return "no further entry";
  if (code < 0 && -code <= (int)(sizeof texts / sizeof texts[0]))
    return texts[-code - 1];
  return "unknown error";
}

/* ---- image records ------------------------------------------------------------------------- */

int vr_image_open(VrImage *image, const VrFile *file) {
  unsigned char count[2];
  int rc = open_kind(file, image_signature, VR_IMAGE_SIGNATURE_SIZE, VR_IMAGE_HEAD_SIZE);
  image->file = file;
  image->count = 0;
  if (rc == VR_OK)
    rc = vr_read(file, VR_IMAGE_COUNT_OFFSET, count, 2);
  if (rc != VR_OK)
    return rc;
  image->count = get16(count);
  if (image->count < 0) {
    image->count = 0;
    return VR_E_COUNT;
  }
  return VR_OK;
}

int vr_image_font(const VrImage *image, unsigned char *font) {
  return vr_read(image->file, VR_IMAGE_FONT_OFFSET, font, VR_FONT_SIZE);
}

int vr_image_glyph(const VrImage *image, int glyph, unsigned char *rows) {
  if (glyph < 0 || glyph >= VR_GLYPH_COUNT)
    return VR_E_ARG;
  return vr_read(image->file, VR_IMAGE_FONT_OFFSET + (long)glyph * VR_GLYPH_ROWS, rows,
                 VR_GLYPH_ROWS);
}

int vr_image_palette(const VrImage *image, unsigned char *palette) {
  return vr_read(image->file, VR_IMAGE_PALETTE_OFFSET, palette, VR_PALETTE_SIZE);
}

/* The entry whose length field stands at offset. */
static int image_entry_at(const VrImage *image, int number, long offset, VrImageEntry *entry) {
  unsigned char head[VR_IMAGE_ENTRY_HEAD];
  long room;
  int i, rc;
  if (image->file->size - offset < VR_IMAGE_ENTRY_HEAD)
    return VR_E_CUT;
  rc = vr_read(image->file, offset, head, VR_IMAGE_ENTRY_HEAD);
  if (rc != VR_OK)
    return rc;
  entry->number = number;
  entry->offset = offset;
  entry->length = get32(head);
  entry->flag = head[4];
  for (i = 0; i < VR_CODE_NAME_SIZE && head[5 + i] != 0; ++i)
    entry->name[i] = (char)head[5 + i];
  entry->name[i] = '\0';
  entry->data_offset = offset + VR_IMAGE_ENTRY_HEAD;
  entry->data_size = entry->length - (VR_IMAGE_ENTRY_HEAD - 4);
  /* A length above 0x7FFFFFFF reads as negative and is refused here too. */
  if (entry->length < VR_IMAGE_ENTRY_HEAD - 4)
    return VR_E_SHORT;
  room = image->file->size - offset - 4;
  return entry->length > room ? VR_E_LENGTH : VR_OK;
}

int vr_image_first(const VrImage *image, VrImageEntry *entry) {
  if (image->count == 0)
    return VR_END;
  if (image->file->size == VR_IMAGE_HEAD_SIZE)
    return VR_E_COUNT;
  return image_entry_at(image, 1, VR_IMAGE_HEAD_SIZE, entry);
}

int vr_image_next(const VrImage *image, VrImageEntry *entry) {
  long next = entry->offset + 4 + entry->length;
  if (entry->number >= image->count)
    return VR_END;
  if (next == image->file->size)
    return VR_E_COUNT;
  return image_entry_at(image, entry->number + 1, next, entry);
}

/* The number that `which` spells, or -1 when it is not 1 to 9 digits. */
static long number_of(const char *which) {
  long n = 0;
  int digits = 0;
  for (; *which >= '0' && *which <= '9'; ++which, ++digits)
    n = n * 10 + (*which - '0');
  return *which == '\0' && digits > 0 && digits <= 9 ? n : -1L;
}

int vr_image_find(const VrImage *image, const char *which, VrImageEntry *entry) {
  long wanted = number_of(which);
  int rc = vr_image_first(image, entry);
  for (; rc == VR_OK; rc = vr_image_next(image, entry))
    if (wanted >= 0 ? entry->number == wanted : strcmp(entry->name, which) == 0)
      return VR_OK;
  return rc == VR_END ? VR_E_NOENTRY : rc;
}

int vr_image_end(const VrImage *image, long *end) {
  VrImageEntry entry;
  int rc = vr_image_first(image, &entry);
  *end = VR_IMAGE_HEAD_SIZE;
  for (; rc == VR_OK; rc = vr_image_next(image, &entry))
    *end = entry.offset + 4 + entry.length;
  return rc == VR_END ? VR_OK : rc;
}

/* ---- pictures ------------------------------------------------------------------------------ */

/* Refills the input piece; returns 0 at the end of the stored data. */
static int refill(VrPicture *p, int *rc) {
  unsigned n = VR_PIECE;
  if (p->end - p->at < (long)n)
    n = (unsigned)(p->end - p->at);
  p->in_at = 0;
  p->in_len = 0;
  if (n == 0)
    return 0;
  *rc = vr_read(p->file, p->at, p->in, n);
  if (*rc != VR_OK)
    return 0;
  p->at += n;
  p->in_len = n;
  return 1;
}

/* The stream bytes of the current piece into out, up to stop; a 0x00 whose count is in the next
   piece is left pending. Local pointers throughout: even a compiler that keeps nothing in
   registers turns the scan for the next 0x00 into a short loop, and the pairs of a picture
   full of lone zeros cost a few steps each. Returns the end of what it wrote. */
static unsigned char *expand_piece(VrPicture *p, unsigned char *out, unsigned char *stop) {
  const unsigned char *in = p->in + p->in_at, *end = p->in + p->in_len, *at, *limit;
  unsigned run;
  while (in < end && out < stop) {
    if (*in != 0) {
      /* The plain bytes up to the next 0x00 at once: most of a picture is not zero. */
      limit = (unsigned)(end - in) > (unsigned)(stop - out) ? in + (stop - out) : end;
      for (at = in; at < limit && *at != 0; ++at)
        ;
      memcpy(out, in, (unsigned)(at - in));
      out += at - in;
      in = at;
    } else if (end - in < 2) {
      p->zero_pending = 1;
      ++in;
    } else {
      run = in[1];
      in += 2;
      if (run > (unsigned)(stop - out)) {
        p->zeros = run - (unsigned)(stop - out);
        run = (unsigned)(stop - out);
      }
      if (run < 8) { /* a short run costs less than a call */
        for (; run > 0; --run)
          *out++ = 0;
      } else {
        memset(out, 0, run);
        out += run;
      }
    }
  }
  p->in_at = (unsigned)(in - p->in);
  return out;
}

/* Up to want expanded bytes of the stream, with no regard to x * y; *got < want only at its
   end. */
static int expand(VrPicture *p, unsigned char *buf, unsigned want, unsigned *got) {
  int rc = VR_OK;
  unsigned n = 0, run;
  while (n < want) {
    if (p->zeros > 0) {
      run = p->zeros < want - n ? p->zeros : want - n;
      memset(buf + n, 0, run);
      n += run;
      p->zeros -= run;
      continue;
    }
    if (!p->packed) {
      /* Plain bytes go straight into the caller's buffer; only a stream passes through the
         piece. */
      run = p->end - p->at < (long)(want - n) ? (unsigned)(p->end - p->at) : want - n;
      if (run == 0 || (rc = vr_read(p->file, p->at, buf + n, run)) != VR_OK)
        break;
      p->at += run;
      n += run;
      continue;
    }
    if (p->in_at == p->in_len && !refill(p, &rc))
      break;
    if (p->zero_pending) {
      p->zeros = p->in[p->in_at++];
      p->zero_pending = 0;
    } else {
      n = (unsigned)(expand_piece(p, buf + n, buf + want) - buf);
    }
  }
  *got = n;
  if (rc == VR_OK && n < want && p->zero_pending)
    rc = VR_E_STREAM;
  return rc;
}

int vr_picture_open(VrPicture *picture, const VrImage *image, const VrImageEntry *entry) {
  unsigned char head[VR_PICTURE_HEAD];
  int rc;
  memset(picture, 0, sizeof *picture);
  picture->file = image->file;
  if (entry->data_size < VR_PICTURE_HEAD)
    return VR_E_PICTURE;
  rc = vr_read(image->file, entry->data_offset, head, VR_PICTURE_HEAD);
  if (rc != VR_OK)
    return rc;
  picture->x = get16(head);
  picture->y = get16(head + 2);
  picture->at = entry->data_offset + VR_PICTURE_HEAD;
  picture->end = entry->data_offset + entry->data_size;
  picture->packed = entry->flag == 1;
  if (picture->x < 0 || picture->y < 0)
    return VR_E_PICTURE;
  picture->left = (long)picture->x * (long)picture->y;
  return VR_OK;
}

int vr_picture_read(VrPicture *picture, unsigned char *buf, unsigned want, unsigned *got) {
  unsigned char extra;
  unsigned more;
  int rc;
  if ((long)want > picture->left)
    want = (unsigned)picture->left;
  rc = expand(picture, buf, want, got);
  picture->left -= *got;
  if (rc != VR_OK)
    return rc;
  if (*got < want)
    return VR_E_PICTURE;
  if (picture->left > 0)
    return VR_OK;
  /* The last pixel is out: nothing may follow it but pairs of no zeros. */
  rc = expand(picture, &extra, 1, &more);
  return rc != VR_OK ? rc : more != 0 ? VR_E_PICTURE : VR_OK;
}

int vr_picture_size(const VrImage *image, const VrImageEntry *entry, long *size) {
  VrPicture p;
  unsigned char sink[64];
  unsigned got;
  int rc = vr_picture_open(&p, image, entry);
  *size = entry->data_size;
  if (rc == VR_E_PICTURE && entry->data_size >= VR_PICTURE_HEAD)
    rc = VR_OK; /* a negative x or y still has a size */
  if (rc != VR_OK || entry->flag != 1)
    return rc;
  *size = VR_PICTURE_HEAD;
  p.packed = 1;
  do {
    rc = expand(&p, sink, sizeof sink, &got);
    *size += got;
  } while (rc == VR_OK && got == sizeof sink);
  return rc;
}

/* ---- Hangul syllables ---------------------------------------------------------------------- */

/* Initial consonant set (1 to 8) by vowel, without and with a final: the vowels beside the
   initial (A to YE, I) leave it the left part, those below (O, YO, U, YU, EU) the top, the
   compound ones both. In set order A AE YA YAE EO E YEO YE O WA WAE OE YO U WEO WE WI YU EU
   UI I. */
static const unsigned char initial_set[21][2] = {
    {1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}, {1, 6}, {2, 7}, {4, 8}, {4, 8},
    {4, 8}, {2, 7}, {3, 7}, {5, 8}, {5, 8}, {5, 8}, {3, 7}, {2, 7}, {4, 8}, {1, 6}};
/* Final consonant set (1 to 4) by vowel. */
static const unsigned char final_set[21] = {1, 3, 1, 3, 2, 3, 2, 3, 4, 1, 3,
                                            2, 4, 4, 2, 3, 2, 4, 4, 2, 2};

/* A variable, not a constant: bcc 0.16 built for a 64-bit host folds `code - 0xAC00u` into an
   add of a constant too wide for its assembler. */
static unsigned syllable_base = VR_FIRST_SYLLABLE;

int vr_syllable_glyphs(unsigned code, int *initial, int *vowel, int *final_part) {
  unsigned at, l, v, t;
  int hooked, has_final;
  at = code - syllable_base;
  if (code < VR_FIRST_SYLLABLE || at >= VR_SYLLABLE_COUNT)
    return VR_E_ARG;
  l = at / (21 * 28);
  v = at / 28 % 21;
  t = at % 28;
  has_final = t != 0;
  /* The initials with a hook towards the vowel, G and K, take the vowel sets drawn clear of
     it (1 and 3); the others take 2 and 4. */
  hooked = l == 0 || l == 15;
  *initial = (initial_set[v][has_final] - 1) * 20 + (int)l + 1;
  *vowel = 160 + ((hooked ? 1 : 2) + (has_final ? 2 : 0) - 1) * 22 + (int)v + 1;
  *final_part = 248 + (final_set[v] - 1) * 28 + (int)t;
  return VR_OK;
}

int vr_syllable_cell(const unsigned char *font, unsigned code, unsigned char *cell) {
  int initial, vowel, final_part, row;
  int rc = vr_syllable_glyphs(code, &initial, &vowel, &final_part);
  if (rc != VR_OK)
    return rc;
  /* A syllable without a final still takes its set's blank glyph, as the font holds it. */
  for (row = 0; row < VR_GLYPH_ROWS; ++row)
    cell[row] =
        (unsigned char)(font[initial * VR_GLYPH_ROWS + row] | font[vowel * VR_GLYPH_ROWS + row] |
                        font[final_part * VR_GLYPH_ROWS + row]);
  return VR_OK;
}

/* ---- sound records ------------------------------------------------------------------------- */

int vr_sound_open(VrSound *sound, const VrFile *file) {
  unsigned char head[6];
  int rc = open_kind(file, sound_signature, VR_SOUND_SIGNATURE_SIZE, VR_SOUND_HEAD_SIZE);
  sound->file = file;
  sound->melodies = sound->sounds = 0;
  sound->wavpos = VR_SOUND_HEAD_SIZE;
  if (rc == VR_OK)
    rc = vr_read(file, 14L, head, 6);
  if (rc != VR_OK)
    return rc;
  sound->melodies = head[0];
  sound->sounds = head[1];
  sound->wavpos = get32(head + 2);
  if (sound->wavpos < VR_SOUND_HEAD_SIZE || sound->wavpos > file->size) {
    /* Nothing can be found in a file whose sections cannot be told apart. */
    sound->melodies = sound->sounds = 0;
    sound->wavpos = VR_SOUND_HEAD_SIZE;
    return VR_E_COUNT;
  }
  return VR_OK;
}

static long section_end(const VrSound *sound, int section) {
  return section == VR_MELODIES ? sound->wavpos : sound->file->size;
}

static int sound_entry_at(const VrSound *sound, int section, long number, long offset,
                          VrSoundEntry *entry) {
  unsigned char field[4];
  long left = section_end(sound, section) - offset;
  int rc;
  if (left == 0)
    return VR_END;
  if (left < 4)
    return VR_E_CUT;
  rc = vr_read(sound->file, offset, field, 4);
  if (rc != VR_OK)
    return rc;
  entry->section = section;
  entry->number = number;
  entry->offset = offset;
  entry->length = get32(field);
  entry->data_offset = offset + 4;
  return entry->length < 0 || entry->length > left - 4 ? VR_E_LENGTH : VR_OK;
}

int vr_sound_first(const VrSound *sound, int section, VrSoundEntry *entry) {
  if (section != VR_MELODIES && section != VR_SOUNDS)
    return VR_E_ARG;
  return sound_entry_at(sound, section, 1L,
                        section == VR_MELODIES ? VR_SOUND_HEAD_SIZE : sound->wavpos, entry);
}

int vr_sound_next(const VrSound *sound, VrSoundEntry *entry) {
  return sound_entry_at(sound, entry->section, entry->number + 1,
                        entry->data_offset + entry->length, entry);
}

int vr_sound_find(const VrSound *sound, int section, long number, VrSoundEntry *entry) {
  int rc;
  long count = section == VR_MELODIES ? sound->melodies : sound->sounds;
  if (number < 1 || number > count)
    return VR_E_NOENTRY;
  rc = vr_sound_first(sound, section, entry);
  while (rc == VR_OK && entry->number < number)
    rc = vr_sound_next(sound, entry);
  return rc == VR_END ? VR_E_COUNT : rc;
}

/* ---- map records --------------------------------------------------------------------------- */

int vr_map_open(const VrFile *file) {
  return open_kind(file, (const unsigned char *)map_signature, VR_MAP_SIGNATURE_SIZE,
                   VR_MAP_HEAD_SIZE);
}

static int map_entry_at(const VrFile *file, long number, long offset, VrMapEntry *entry) {
  unsigned char fields[6];
  long map_size;
  int rc;
  if (offset == file->size)
    return VR_END;
  if (file->size - offset < 4)
    return VR_E_CUT;
  rc = vr_read(file, offset, fields, 4);
  if (rc != VR_OK)
    return rc;
  entry->number = number;
  entry->offset = offset;
  entry->map_x = get16(fields);
  entry->map_y = get16(fields + 2);
  map_size = (long)entry->map_x * (long)entry->map_y;
  if (entry->map_x < 0 || entry->map_y < 0 || map_size > 65535L)
    return VR_E_BOUNDS;
  entry->map_offset = offset + 4;
  entry->map_size = (unsigned)map_size;
  if (map_size > file->size - entry->map_offset)
    return VR_E_LENGTH;
  offset = entry->map_offset + map_size;
  if (file->size - offset < 6)
    return VR_E_CUT;
  rc = vr_read(file, offset, fields, 6);
  if (rc != VR_OK)
    return rc;
  entry->tile_x = get16(fields);
  entry->tile_y = get16(fields + 2);
  entry->tile_count = get16(fields + 4);
  if (entry->tile_count < 0 || entry->tile_count > 255)
    return VR_E_BOUNDS;
  entry->tile_offset = offset + 6;
  entry->tile_size = (unsigned)entry->tile_count * 256u;
  entry->end = entry->tile_offset + (long)entry->tile_size;
  return entry->end > file->size ? VR_E_LENGTH : VR_OK;
}

int vr_map_first(const VrFile *file, VrMapEntry *entry) {
  return map_entry_at(file, 1L, VR_MAP_HEAD_SIZE, entry);
}

int vr_map_next(const VrFile *file, VrMapEntry *entry) {
  return map_entry_at(file, entry->number + 1, entry->end, entry);
}

int vr_map_find(const VrFile *file, long number, VrMapEntry *entry) {
  int rc;
  if (number < 1)
    return VR_E_NOENTRY;
  rc = vr_map_first(file, entry);
  while (rc == VR_OK && entry->number < number)
    rc = vr_map_next(file, entry);
  return rc == VR_END ? VR_E_NOENTRY : rc;
}
