/* RECTEXT.COM RECORD OUT [CODE ...]: draws Hangul syllables with an image record's own font on
   the VGA 320 x 200 x 256 screen, one 8 x 10 cell each, in colour 255 on colour 0, through the
   record's palette, then writes what the hardware holds to OUT as RECVIEW does. The CODEs are
   syllables as hexadecimal code points (AC00 to D7A3), 20 for a blank cell and / for a new
   line; without them it draws a sheet that takes every vowel with and without a final after
   plain and hooked initials, and every initial and final once. */
#include "pc.h"
#include "velrec.h"

#include <stdio.h>

#define CELL_WIDTH 8
#define LINE_CELLS (PC_SCREEN_WIDTH / CELL_WIDTH)
#define LINES (PC_SCREEN_HEIGHT / VR_GLYPH_ROWS)
#define INK 255
#define BLANK 0x20u
#define NEW_LINE 0xFFFEu

static unsigned char font[VR_FONT_SIZE];

static int fail(const char *name, const char *text) {
  printf("RECTEXT: %s: %s\n", name, text);
  return 1;
}

/* The sheet's lines: an initial (0 to 18) and a final (0 to 27) over the 21 vowels. */
static const unsigned char sheet_lines[8][2] = {{0, 0}, {0, 9},   {15, 27}, {18, 0},
                                                {2, 4}, {10, 20}, {13, 0},  {8, 3}};

static unsigned syllable(unsigned initial, unsigned vowel, unsigned final_part) {
  return VR_FIRST_SYLLABLE + (initial * 21u + vowel) * 28u + final_part;
}

/* The sheet's code n (from 0), or NEW_LINE, or 0xFFFF behind its end. */
static unsigned sheet_code(unsigned n) {
  unsigned line = n / 22, at = n % 22;
  if (line < 8)
    return at == 21 ? NEW_LINE : syllable(sheet_lines[line][0], at, sheet_lines[line][1]);
  /* The last line: finals 1 to 27, each with an initial and a vowel that change along. */
  at = n - 8 * 22;
  return at < 27 ? syllable(at % 19, at % 21, at + 1) : 0xFFFFu;
}

/* The code that argument text spells, or 0xFFFF. */
static unsigned code_of(const char *text) {
  unsigned code = 0, digits = 0;
  if (text[0] == '/' && text[1] == '\0')
    return NEW_LINE;
  for (; *text; ++text, ++digits) {
    int c = *text;
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0 || digits == 4)
      return 0xFFFFu;
    code = code * 16 + (unsigned)v;
  }
  return digits > 0 ? code : 0xFFFFu;
}

/* One cell at column x, line y of the screen. */
static void draw_cell(unsigned x, unsigned y, const unsigned char *cell) {
  unsigned char pixels[CELL_WIDTH];
  int row, col;
  for (row = 0; row < VR_GLYPH_ROWS; ++row) {
    for (col = 0; col < CELL_WIDTH; ++col)
      pixels[col] = (unsigned char)(cell[row] & (0x80 >> col) ? INK : 0);
    vga_put((y * VR_GLYPH_ROWS + row) * PC_SCREEN_WIDTH + x * CELL_WIDTH, pixels, CELL_WIDTH);
  }
}

/* Checks every code, then draws them; codes beyond the screen's 40 cells or 20 lines are left
   out. */
static int check_codes(int argc, char **argv) {
  unsigned char cell[VR_GLYPH_ROWS];
  int i;
  for (i = 3; i < argc; ++i) {
    unsigned code = code_of(argv[i]);
    if (code != NEW_LINE && code != BLANK && vr_syllable_cell(font, code, cell) != VR_OK)
      return fail(argv[i], "is not a syllable (AC00 to D7A3), 20 or /");
  }
  return 0;
}

static void draw_codes(int argc, char **argv) {
  unsigned char cell[VR_GLYPH_ROWS];
  unsigned x = 0, y = 0, n, code;
  for (n = 0;; ++n) {
    code = argc > 3 ? (n + 3 < (unsigned)argc ? code_of(argv[n + 3]) : 0xFFFFu) : sheet_code(n);
    if (code == 0xFFFFu)
      return;
    if (code == NEW_LINE) {
      x = 0;
      ++y;
      continue;
    }
    if (x < LINE_CELLS && y < LINES && code != BLANK && vr_syllable_cell(font, code, cell) == 0)
      draw_cell(x, y, cell);
    ++x;
  }
}

int main(int argc, char **argv) {
  static unsigned char palette[VR_PALETTE_SIZE];
  static PcFile pc;
  static VrImage image;
  int rc;
  if (argc < 3) {
    printf("usage: RECTEXT RECORD OUT [CODE ...]\n");
    return 2;
  }
  rc = pc_file_open(&pc, argv[1]);
  if (rc == VR_OK)
    rc = vr_image_open(&image, &pc.file);
  /* A negative count leaves the font and the palette readable. */
  if (rc == VR_OK || rc == VR_E_COUNT)
    rc = vr_image_font(&image, font);
  if (rc == VR_OK)
    rc = vr_image_palette(&image, palette);
  pc_file_close(&pc);
  if (rc != VR_OK)
    return fail(argv[1], vr_error_text(rc));
  if (check_codes(argc, argv) != 0)
    return 1;
  if (same_file(argv[1], argv[2]))
    return fail(argv[2], "is the record itself");
  bios_mode(0x13);
  dac_load(palette);
  draw_codes(argc, argv);
  rc = dump_screen(argv[2]);
  bios_mode(3);
  if (rc != 0)
    return fail(argv[2], "cannot be written whole");
  return 0;
}
