/* RECLIST.COM RECORD: lists an image, sound or map record's entries, one line each, in the
   columns of the host's rectool list; a broken record ends the listing with one line that says
   where, and ERRORLEVEL 1. */
#include "pc.h"
#include "velrec.h"

#include <stdio.h>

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
  if (rc != VR_OK)
    return fail("", 0L, rc);
  printf("%s: image record, image count %d\n", record_name, image.count);
  printf("entry     offset     stored  code name   packing        x      y    expanded\n");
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

static int list_section(const VrSound *sound, int section) {
  static VrSoundEntry entry;
  char label[16];
  int rc = vr_sound_first(sound, section, &entry);
  long number = 1;
  for (; rc == VR_OK; rc = vr_sound_next(sound, &entry)) {
    sprintf(label, "%s %ld", section == VR_MELODIES ? "melody" : "sound", entry.number);
    printf("%-10s %10ld %10ld %10ld\n", label, entry.offset, entry.length + 4, entry.length);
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
  int rc = vr_sound_open(&sound, file);
  if (rc != VR_OK)
    return fail("", 0L, rc);
  printf("%s: sound record, melody count %d, sound count %d, WAVPOS %ld\n", record_name,
         sound.melodies, sound.sounds, sound.wavpos);
  printf("entry          offset     stored       size  data\n");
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
