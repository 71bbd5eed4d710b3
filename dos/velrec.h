/* velrec.h: a reader of the VELMORAK image, sound and map record files for the game's side.
 *
 * Plain C89 for 16-bit DOS compilers as well as 32- and 64-bit ones: an int may be 16 bits, a
 * long is at least 32; nothing is allocated, every buffer is the caller's, and every length
 * read from a file is checked against the file's size before it is used. Each function returns
 * VR_OK (0), VR_END (1: no further entry) or a negative VR_E_ code; vr_error_text() names it.
 *
 * The reader does no file I/O of its own: the game hands it a VrFile, a read function and the
 * file's size, so that it can read through DOS calls, stdio, an archive or memory alike.
 * vrstdio.c binds it to stdio for compilers whose fseek reaches past 64 KiB.
 *
 * All fields of the files are little-endian; offsets are from the start of the file.
 *
 * bcc compiles this through unproto, which drops the prototypes: there an int passed where a
 * long is declared is not widened, so pass every long argument as a long (0L, (long)n).
 */
#ifndef VELREC_H
#define VELREC_H

#include <stdio.h>

#define VR_OK 0
#define VR_END 1
#define VR_E_READ (-1)     /* the read function failed */
#define VR_E_KIND (-2)     /* the file does not start with this record's signature */
#define VR_E_HEAD (-3)     /* the file is shorter than its record's head */
#define VR_E_CUT (-4)      /* an entry's fixed fields run past the end of the file */
#define VR_E_LENGTH (-5)   /* an entry's length or data runs past the end of the file */
#define VR_E_SHORT (-6)    /* an image entry's length is below 11 */
#define VR_E_STREAM (-7)   /* a zero-run stream ends between a 0x00 and its count */
#define VR_E_COUNT (-8)    /* the head's count or offset disagrees with the entries */
#define VR_E_BOUNDS (-9)   /* map sizes negative or above 65535, tile count above 255 */
#define VR_E_PICTURE (-10) /* a picture's x * y is not the number of its pixel bytes */
#define VR_E_NOENTRY (-11) /* no entry of that number or code name */
#define VR_E_ARG (-12)     /* an argument out of range (a glyph number, a non-syllable) */

/* Sizes and offsets of the record layouts. */
#define VR_IMAGE_SIGNATURE_SIZE 10
#define VR_IMAGE_FONT_OFFSET 10L
#define VR_GLYPH_ROWS 10
#define VR_GLYPH_COUNT 360
#define VR_FONT_SIZE 3600
#define VR_IMAGE_PALETTE_OFFSET 3610L
#define VR_PALETTE_SIZE 768
#define VR_IMAGE_COUNT_OFFSET 4378L
#define VR_IMAGE_HEAD_SIZE 4380L
#define VR_IMAGE_ENTRY_HEAD 15 /* length (long), flag, code name of 10 */
#define VR_CODE_NAME_SIZE 10
#define VR_PICTURE_HEAD 4 /* x and y (int) in front of the pixels */

#define VR_SOUND_SIGNATURE_SIZE 14
#define VR_SOUND_HEAD_SIZE 20L

#define VR_MAP_SIGNATURE_SIZE 25
#define VR_MAP_HEAD_SIZE 25L
#define VR_TILE_BYTES 256L /* one tile: 16 x 16 palette indexes */

/* The bytes a zero-run picture reads from the file at a time (VrPicture holds them). A game
   short of near data may make it smaller, down to 1, but on the compiler's command line, so
   that every file that includes this header sees one VrPicture. */
#ifndef VR_PIECE
#define VR_PIECE 512
#endif

/* ---- the file ------------------------------------------------------------------------------ */

/* Reads exactly n bytes at offset into buf; returns 0 when all n were read. The reader never
   asks for bytes beyond size. */
typedef int (*VrReadFn)(void *handle, long offset, unsigned char *buf, unsigned n);

typedef struct {
  VrReadFn read;
  void *handle;
  long size; /* of the whole file, in bytes */
} VrFile;

/* n bytes at offset, after checking that they lie inside the file (VR_E_LENGTH if not). */
int vr_read(const VrFile *file, long offset, unsigned char *buf, unsigned n);

/* The file over an open stdio stream (vrstdio.c): reads with fseek and fread. */
int vr_stdio_file(VrFile *file, FILE *fp);

#define VR_KIND_IMAGE 1
#define VR_KIND_SOUND 2
#define VR_KIND_MAP 3
/* Which record the file's signature names, in *kind; VR_E_KIND when none. */
int vr_kind(const VrFile *file, int *kind);

const char *vr_error_text(int code);

/* ---- image records ------------------------------------------------------------------------- */

typedef struct {
  const VrFile *file;
  int count; /* the image count, never negative once opened */
} VrImage;

/* Checks the head and the signature and reads the image count (VR_E_COUNT when negative). */
int vr_image_open(VrImage *image, const VrFile *file);
/* The 3600 bytes of the font block: glyph g is rows font[10 * g] to font[10 * g + 9], top row
   first, bit 7 the leftmost pixel. */
int vr_image_font(const VrImage *image, unsigned char *font);
int vr_image_glyph(const VrImage *image, int glyph, unsigned char *rows);
/* The 768 bytes of the palette: red, green, blue of colour n at 3n, each 0 to 63 as the VGA
   DAC takes them. */
int vr_image_palette(const VrImage *image, unsigned char *palette);

typedef struct {
  int number;                       /* from 1, in file order */
  long offset;                      /* of its length field */
  long length;                      /* the length field: 11 + data_size */
  int flag;                         /* as stored: 1 zero-run, 0 plain; others are read as plain */
  char name[VR_CODE_NAME_SIZE + 1]; /* up to the field's first zero byte, zero-terminated */
  long data_offset;                 /* the stored picture */
  long data_size;
} VrImageEntry;

/* Entry 1, or VR_END when the count is 0. */
int vr_image_first(const VrImage *image, VrImageEntry *entry);
/* The entry behind *entry, in place; VR_END after the count's last one. VR_E_COUNT when the
   file ends before the count's entries do. */
int vr_image_next(const VrImage *image, VrImageEntry *entry);
/* The entry that `which` names: a number of up to 9 digits, or else a code name. */
int vr_image_find(const VrImage *image, const char *which, VrImageEntry *entry);
/* Where the file ends behind the counted entries: *end is the offset after the last, so a
   whole file has *end == size. */
int vr_image_end(const VrImage *image, long *end);

/* A picture entry read as the picture file it stands for, in pieces of the caller's size. */
typedef struct {
  const VrFile *file;
  long at, end; /* the stored bytes still to read */
  int packed;
  unsigned zeros;   /* zeros still owed by the last 0x00 n pair */
  int zero_pending; /* a 0x00 read whose count is not read yet */
  long left;        /* pixels still to come, from x * y */
  int x, y;         /* the picture head */
  unsigned in_at, in_len;
  unsigned char in[VR_PIECE];
} VrPicture;

/* Reads the picture head: x is the width and y the height; x * y pixel bytes follow, row by
   row. VR_E_PICTURE when x or y is negative or the entry holds fewer than 4 bytes. */
int vr_picture_open(VrPicture *picture, const VrImage *image, const VrImageEntry *entry);
/* Up to `want` next pixels into buf; *got is less than want only at the picture's end (x * y
   pixels). VR_E_STREAM when the stream is cut, VR_E_PICTURE when the stored pixels run out
   before x * y or go on behind them (found at the last read). */
int vr_picture_read(VrPicture *picture, unsigned char *buf, unsigned want, unsigned *got);
/* The size of the picture file an entry stands for (4 + its pixels), by reading its stream
   through: VR_E_STREAM when the stream is cut. */
int vr_picture_size(const VrImage *image, const VrImageEntry *entry, long *size);

/* ---- Hangul text with the record's font ---------------------------------------------------- */

#define VR_FIRST_SYLLABLE 0xAC00u
#define VR_SYLLABLE_COUNT 11172u

/* The three glyphs (initial, vowel, final; the final set's blank glyph when the syllable has
   none) that draw a syllable of the Unicode block U+AC00 to U+D7A3. */
int vr_syllable_glyphs(unsigned code, int *initial, int *vowel, int *final_part);
/* The syllable's 8 x 10 cell: its three glyphs of `font` (3600 bytes) OR-ed row by row. */
int vr_syllable_cell(const unsigned char *font, unsigned code, unsigned char *cell);

/* ---- sound records ------------------------------------------------------------------------- */

#define VR_MELODIES 0 /* the MOD section, from offset 20 to WAVPOS */
#define VR_SOUNDS 1   /* the WAV section, from WAVPOS to the end of the file */

typedef struct {
  const VrFile *file;
  int melodies, sounds; /* the two counts */
  long wavpos;          /* where the sounds begin, between 20 and the file's size */
} VrSound;

typedef struct {
  int section;      /* VR_MELODIES or VR_SOUNDS */
  long number;      /* from 1 within its section */
  long offset;      /* of its length field */
  long length;      /* the data's size */
  long data_offset; /* offset + 4 */
} VrSoundEntry;

int vr_sound_open(VrSound *sound, const VrFile *file);
/* The first entry of a section, or VR_END when the section is empty. */
int vr_sound_first(const VrSound *sound, int section, VrSoundEntry *entry);
/* The next entry of the same section, or VR_END at the section's end. */
int vr_sound_next(const VrSound *sound, VrSoundEntry *entry);
/* Entry `number` (from 1 to the section's count) of a section; VR_E_COUNT when the section
   ends before it. */
int vr_sound_find(const VrSound *sound, int section, long number, VrSoundEntry *entry);

/* ---- map records --------------------------------------------------------------------------- */

typedef struct {
  long number; /* from 1, in file order */
  long offset; /* of map x */
  int map_x, map_y;
  long map_offset;   /* the map bytes, map_x * map_y of them */
  unsigned map_size; /* at most 65535 */
  int tile_x, tile_y, tile_count;
  long tile_offset;   /* the tile bytes, 256 for each tile */
  unsigned tile_size; /* at most 65280 */
  long end;           /* where the next entry begins */
} VrMapEntry;

int vr_map_open(const VrFile *file);
/* Entry 1, or VR_END when the file holds none. */
int vr_map_first(const VrFile *file, VrMapEntry *entry);
int vr_map_next(const VrFile *file, VrMapEntry *entry);
int vr_map_find(const VrFile *file, long number, VrMapEntry *entry);

#endif
