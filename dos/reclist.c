/* RECLIST.COM RECORD: lists an image, sound or map record's entries, one line each, in the
   columns of the host's rectool list (a sound's line says what its WAV or MOD head holds); a broken
   record ends the listing with one line that says where, and ERRORLEVEL 1. */
#include "pc.h"
#include "velrec.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

static const char *record_name;

static int fail(const char *what, long number, int code) {
  if (number > 0)
    printf("RECLIST: %s: %s %ld: %s\n", record_name, what, number, vr_error_text(code));
  else
    printf("RECLIST: %s: %s\n", record_name, vr_error_text(code));
  return 1;
}

/* ---- images ------------------------------------------------------------------------------- */

/* One entry's line; returns the fault of its zero-run stream, VR_OK when whole. */
static int image_row(const VrImage *image, const VrImageEntry *entry) {
  static VrPicture picture;
  char expanded[12];
  long size;
  int rc = vr_picture_open(&picture, image, entry);
  printf("%5d %10ld %10ld  %-10s  %-8s ", entry->number, entry->offset, entry->data_size,
         entry->name, entry->flag == 1 ? "zero-run" : "plain");
  if (rc == VR_OK || (rc == VR_E_PICTURE && entry->data_size >= VR_PICTURE_HEAD))
    printf("%6d %6d", picture.x, picture.y);
  else
    printf("%6s %6s", "-", "-");
  rc = vr_picture_size(image, entry, &size);
  if (rc == VR_OK)
    sprintf(expanded, "%ld", size);
  else
    sprintf(expanded, "cut");
  printf(" %11s\n", expanded);
  return entry->flag == 1 ? rc : VR_OK;
}

static int list_image(const VrFile *file) {
  static VrImage image;
  static VrImageEntry entry;
  int rc = vr_image_open(&image, file);
  long end = VR_IMAGE_HEAD_SIZE, number = 1, cut = 0;
  int cut_rc = VR_OK;
  unsigned char count[2];
  if (rc != VR_OK && rc != VR_E_COUNT)
    return fail("", 0L, rc);
  /* A negative count is listed as it stands, with no entries, before the line that refuses it. */
  if (vr_read(file, VR_IMAGE_COUNT_OFFSET, count, 2) != VR_OK)
    return fail("", 0L, VR_E_READ);
  printf("%s: image record, image count %d\n", record_name,
         count[1] < 0x80 ? (int)(count[0] | count[1] << 8)
                         : -(int)(0xFFFFu - (count[0] | (unsigned)count[1] << 8)) - 1);
  printf("entry     offset     stored  code name   packing        x      y    expanded\n");
  if (rc != VR_OK)
    return fail("", 0L, rc);
  for (rc = vr_image_first(&image, &entry); rc == VR_OK; rc = vr_image_next(&image, &entry)) {
    int row = image_row(&image, &entry);
    if (row != VR_OK && cut == 0) {
      cut = entry.number;
      cut_rc = row;
    }
    end = entry.offset + 4 + entry.length;
    number = entry.number + 1L;
  }
  if (rc != VR_END)
    return fail("entry", rc == VR_E_COUNT ? 0L : number, rc);
  if (end != file->size) {
    printf("RECLIST: %s: %ld bytes behind the %d counted entries\n", record_name, file->size - end,
           image.count);
    return 1;
  }
  /* A cut stream is said last, once the walk and the file's end are known to hold. */
  return cut != 0 ? fail("entry", cut, cut_rc) : 0;
}

/* ---- sounds ------------------------------------------------------------------------------- */

static unsigned get_u16(const unsigned char *p) {
  return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

static unsigned long get_u32(const unsigned char *p) {
  return (unsigned long)get_u16(p) | ((unsigned long)get_u16(p + 2) << 16);
}

static int tag_is(const unsigned char *p, const char *text) {
  return memcmp(p, text, 4) == 0;
}

typedef struct {
  int has_format, has_data;
  unsigned format, channels, bits;
  unsigned long rate, byte_rate, data_size;
} Wave;

/* The fmt and data chunks of a RIFF WAVE entry, as the host's listing finds them: at most 64
   chunks, each inside the entry. Returns 0 when the entry is no RIFF WAVE. */
static int read_wave(const VrFile *file, const VrSoundEntry *entry, Wave *wave) {
  unsigned char head[12], fields[26];
  long end = entry->data_offset + entry->length, pos = entry->data_offset + 12, room;
  unsigned long size, step;
  unsigned n;
  int chunk;
  memset(wave, 0, sizeof *wave);
  if (entry->length < 12 || vr_read(file, entry->data_offset, head, 12) != VR_OK ||
      !tag_is(head, "RIFF") || !tag_is(head + 8, "WAVE"))
    return 0;
  for (chunk = 0; chunk < 64 && end - pos >= 8; ++chunk) {
    if (vr_read(file, pos, head, 8) != VR_OK)
      break;
    size = get_u32(head + 4);
    room = end - pos - 8;
    if (tag_is(head, "fmt ") && size >= 16 && room >= 16) {
      n = sizeof fields;
      if (size < n)
        n = (unsigned)size;
      if (room < (long)n)
        n = (unsigned)room;
      memset(fields, 0, sizeof fields);
      if (vr_read(file, pos + 8, fields, n) == VR_OK) {
        wave->has_format = 1;
        wave->format = get_u16(fields);
        wave->channels = get_u16(fields + 2);
        wave->rate = get_u32(fields + 4);
        wave->byte_rate = get_u32(fields + 8);
        wave->bits = get_u16(fields + 14);
        if (wave->format == 0xFFFEu && n >= 26) /* extensible: the subformat's tag */
          wave->format = get_u16(fields + 24);
      }
    } else if (tag_is(head, "data")) {
      wave->has_data = 1;
      wave->data_size = size < (unsigned long)room ? size : (unsigned long)room;
    }
    if (wave->has_format && wave->has_data)
      break;
    if (size > (unsigned long)room)
      break;
    step = 8 + size + (size & 1);
    if (step > (unsigned long)(end - pos))
      break;
    pos += (long)step;
  }
  return 1;
}

static const char *format_name(unsigned tag) {
  switch (tag) {
  case 0x0001:
    return "PCM";
  case 0x0002:
    return "MS ADPCM";
  case 0x0003:
    return "IEEE float";
  case 0x0006:
    return "A-law";
  case 0x0007:
    return "mu-law";
  case 0x0011:
    return "IMA ADPCM";
  case 0x0055:
    return "MPEG layer 3";
  }
  return 0;
}

/* Bit 54 of d / r, counted from its leading 1: the bit a double rounds on. */
static int round_bit(unsigned long d, unsigned long r) {
  unsigned long whole = d / r, rem = d % r;
  int bits = 0, bit;
  for (; whole != 0; whole >>= 1)
    ++bits;
  for (;;) {
    /* The next bit of the fraction: rem * 2 against r, without passing 32 bits. */
    bit = rem >= r - rem;
    rem = bit ? rem - (r - rem) : rem + rem;
    if (bits > 0 || bit)
      ++bits;
    if (bits == 54)
      return bit;
  }
}

/* d / r seconds to three decimals as the host's "%.3f" prints the double of the quotient; this
   DOS library has no floating point, so the digits come by long division. Only a quotient
   exactly halfway between two thousandths needs the double: where the half is a binary
   fraction the double holds it and rounds to the even thousandth, elsewhere the double lies
   above or below it as its rounding bit says. */
static void print_seconds(unsigned long d, unsigned long r) {
  unsigned long whole = d / r, rem = d % r, acc;
  unsigned millis = 0, digit;
  int k, j, up;
  for (k = 0; k < 3; ++k) {
    /* rem * 10 = digit * r + acc, without passing 32 bits. */
    for (acc = 0, digit = 0, j = 0; j < 10; ++j)
      if (acc >= r - rem) {
        acc -= r - rem;
        ++digit;
      } else {
        acc += rem;
      }
    millis = millis * 10 + digit;
    rem = acc;
  }
  if (rem != r - rem)
    up = rem > r - rem;
  else if ((2 * millis + 1) % 125 == 0)
    up = millis % 2 == 1;
  else
    up = round_bit(d, r);
  if (up && ++millis == 1000) {
    millis = 0;
    ++whole;
  }
  printf(", %lu.%03u s", whole, millis);
}

static void describe_wave(const Wave *wave) {
  const char *name = format_name(wave->format);
  printf("  RIFF WAVE");
  if (!wave->has_format) {
    printf(" without a format chunk");
    return;
  }
  if (name)
    printf(", %s", name);
  else
    printf(", format 0x%04x", wave->format);
  printf(", %u %s, %lu Hz, %u bits", wave->channels, wave->channels == 1 ? "channel" : "channels",
         wave->rate, wave->bits);
  if (wave->has_data && wave->byte_rate > 0)
    print_seconds(wave->data_size, wave->byte_rate);
}

/* The channels a MOD tag stands for, 0 for a tag the host does not know. */
static int mod_channels(const unsigned char *t) {
  static const char *const four[] = {"M.K.", "M!K!", "M&K!", "FLT4", "N.T."};
  static const char *const eight[] = {"FLT8", "CD81", "OKTA", "OCTA"};
  int i;
  for (i = 0; i < 5; ++i)
    if (tag_is(t, four[i]))
      return 4;
  for (i = 0; i < 4; ++i)
    if (tag_is(t, eight[i]))
      return 8;
  if (isdigit(t[0]) && memcmp(t + 1, "CHN", 3) == 0)
    return t[0] - '0';
  if (isdigit(t[0]) && isdigit(t[1]) && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N'))
    return (t[0] - '0') * 10 + (t[1] - '0');
  if (memcmp(t, "TDZ", 3) == 0 && isdigit(t[3]))
    return t[3] - '0';
  return 0;
}

/* A MOD's title, channels, tag and patterns, as the host lists them. The title's bytes go out as
   they are: DOS shows them in its own code page, where the host writes them as UTF-8. */
static void describe_mod(const VrFile *file, const VrSoundEntry *entry) {
  static unsigned char head[1084];
  int channels, patterns = 0, i;
  if (entry->length < (long)sizeof head || vr_read(file, entry->data_offset, head, sizeof head))
    return;
  channels = mod_channels(head + 1080);
  if (channels == 0)
    return;
  for (i = 0; i < 128; ++i)
    if (head[952 + i] + 1 > patterns)
      patterns = head[952 + i] + 1;
  printf("  MOD \"");
  for (i = 0; i < 20 && head[i] != 0; ++i)
    putchar(head[i]);
  printf("\", %d %s (%c%c%c%c), %d %s", channels, channels == 1 ? "channel" : "channels",
         head[1080], head[1081], head[1082], head[1083], patterns,
         patterns == 1 ? "pattern" : "patterns");
}

static void describe_sound(const VrFile *file, const VrSoundEntry *entry) {
  static Wave wave;
  if (read_wave(file, entry, &wave))
    describe_wave(&wave);
  else
    describe_mod(file, entry);
}

static int list_section(const VrSound *sound, int section) {
  static VrSoundEntry entry;
  char label[16];
  int rc = vr_sound_first(sound, section, &entry);
  long number = 1;
  for (; rc == VR_OK; rc = vr_sound_next(sound, &entry)) {
    sprintf(label, "%s %ld", section == VR_MELODIES ? "melody" : "sound", entry.number);
    printf("%-10s %10ld %10ld %10ld", label, entry.offset, entry.length + 4, entry.length);
    describe_sound(sound->file, &entry);
    printf("\n");
    number = entry.number + 1;
  }
  if (rc != VR_END)
    return fail(section == VR_MELODIES ? "melody" : "sound", number, rc);
  if (number - 1 != (section == VR_MELODIES ? sound->melodies : sound->sounds)) {
    printf("RECLIST: %s: the %s count is %d, but %ld entries stand there\n", record_name,
           section == VR_MELODIES ? "melody" : "sound",
           section == VR_MELODIES ? sound->melodies : sound->sounds, number - 1);
    return 1;
  }
  return 0;
}

static int list_sound(const VrFile *file) {
  static VrSound sound;
  unsigned char head[6];
  int rc = vr_sound_open(&sound, file);
  if (rc != VR_OK && rc != VR_E_COUNT)
    return fail("", 0L, rc);
  /* The head as it stands, a WAVPOS outside the file too, before the line that refuses it. */
  if (vr_read(file, 14L, head, 6) != VR_OK)
    return fail("", 0L, VR_E_READ);
  printf("%s: sound record, melody count %d, sound count %d, WAVPOS %lu\n", record_name, head[0],
         head[1], get_u32(head + 2));
  printf("entry          offset     stored       size  data\n");
  if (rc != VR_OK)
    return fail("", 0L, rc);
  /* Both sections are listed before a count is held against them, as the host does. */
  return list_section(&sound, VR_MELODIES) || list_section(&sound, VR_SOUNDS);
}

/* ---- maps --------------------------------------------------------------------------------- */

static int list_map(const VrFile *file) {
  static VrMapEntry entry;
  int rc = vr_map_open(file);
  long number = 1;
  if (rc != VR_OK)
    return fail("", 0L, rc);
  printf("%s: map record\n", record_name);
  printf("entry     offset     stored  map x  map y  tile x  tile y  tiles\n");
  for (rc = vr_map_first(file, &entry); rc == VR_OK; rc = vr_map_next(file, &entry)) {
    printf("%5ld %10ld %10ld %6d %6d %7d %7d %6d\n", entry.number, entry.offset,
           entry.end - entry.offset, entry.map_x, entry.map_y, entry.tile_x, entry.tile_y,
           entry.tile_count);
    number = entry.number + 1;
  }
  return rc == VR_END ? 0 : fail("entry", number, rc);
}

int main(int argc, char **argv) {
  static PcFile pc;
  int kind, rc, status;
  if (argc != 2) {
    printf("usage: RECLIST RECORD\n");
    return 2;
  }
  record_name = argv[1];
  rc = pc_file_open(&pc, argv[1]);
  if (rc == VR_OK)
    rc = vr_kind(&pc.file, &kind);
  if (rc != VR_OK) {
    pc_file_close(&pc);
    return fail("", 0L, rc);
  }
  status = kind == VR_KIND_IMAGE   ? list_image(&pc.file)
           : kind == VR_KIND_SOUND ? list_sound(&pc.file)
                                   : list_map(&pc.file);
  pc_file_close(&pc);
  return status;
}
