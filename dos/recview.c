/* RECVIEW.COM RECORD ENTRY [OUT]: draws a picture entry (a number or a code name) of an image
   record at the top left of the VGA 320 x 200 x 256 screen, through the record's palette. With
   OUT it then writes what the hardware holds to OUT (the 64000 screen bytes read back from
   A000:0000, then the 768 DAC bytes) and returns; without, it waits for a key. Either way it
   ends in text mode with one line: the entry, its size and the milliseconds the drawing took. */
#include "pc.h"
#include "velrec.h"

#include <stdio.h>

static int fail(const char *name, const char *text) {
  printf("RECVIEW: %s: %s\n", name, text);
  return 1;
}

/* The picture's rows at the top left, clipped to the screen; the part of a row beyond 320
   columns and the rows below 200 are read and dropped, so that a picture whose stream or size
   is broken further on is refused all the same. */
static int draw(VrPicture *picture) {
  static unsigned char row[PC_SCREEN_WIDTH];
  unsigned width = picture->x < PC_SCREEN_WIDTH ? (unsigned)picture->x : PC_SCREEN_WIDTH;
  unsigned y, got;
  long beyond;
  int rc = VR_OK;
  for (y = 0; rc == VR_OK && y < (unsigned)picture->y && y < PC_SCREEN_HEIGHT; ++y) {
    rc = vr_picture_read(picture, row, width, &got);
    if (rc == VR_OK)
      vga_put(y * PC_SCREEN_WIDTH, row, width);
    for (beyond = (long)picture->x - (long)width; rc == VR_OK && beyond > 0; beyond -= got)
      rc = vr_picture_read(picture, row, beyond < (long)sizeof row ? (unsigned)beyond : sizeof row,
                           &got);
  }
  while (rc == VR_OK && picture->left > 0)
    rc = vr_picture_read(picture, row, sizeof row, &got);
  return rc;
}

int main(int argc, char **argv) {
  static unsigned char palette[VR_PALETTE_SIZE];
  static PcFile pc;
  static VrImage image;
  static VrImageEntry entry;
  static VrPicture picture;
  long start, stop;
  int rc;
  if (argc != 3 && argc != 4) {
    printf("usage: RECVIEW RECORD ENTRY [OUT]\n");
    return 2;
  }
  rc = pc_file_open(&pc, argv[1]);
  if (rc != VR_OK)
    return fail(argv[1], vr_error_text(rc));
  rc = vr_image_open(&image, &pc.file);
  if (rc == VR_OK)
    rc = vr_image_palette(&image, palette);
  if (rc == VR_OK)
    rc = vr_image_find(&image, argv[2], &entry);
  if (rc != VR_OK)
    return fail(argv[1], vr_error_text(rc));
  rc = vr_picture_open(&picture, &image, &entry);
  if (rc == VR_OK && (long)picture.x * picture.y == 0)
    return fail(argv[1], "the picture is empty");
  if (rc != VR_OK)
    return fail(argv[1], vr_error_text(rc));
  if (argc == 4 && same_file(argv[1], argv[3]))
    return fail(argv[3], "is the record itself");
  pc_clock(&start);
  bios_mode(0x13);
  dac_load(palette);
  rc = draw(&picture);
  pc_clock(&stop);
  if (rc == VR_OK && argc == 4 && dump_screen(argv[3]) != 0) {
    bios_mode(3);
    return fail(argv[3], "cannot be written whole");
  }
  if (rc == VR_OK && argc == 3)
    bios_key();
  bios_mode(3);
  pc_file_close(&pc);
  if (rc != VR_OK)
    return fail(argv[1], vr_error_text(rc));
  /* 1193 timer counts are a millisecond; a clock that wrapped meanwhile gives no figure. */
  printf("%s: entry %d (%s), %d x %d, %s, drawn in %ld ms\n", argv[1], entry.number, entry.name,
         picture.x, picture.y, entry.flag == 1 ? "zero-run" : "plain",
         stop >= start ? (stop - start) / 1193L : -1L);
  return 0;
}
