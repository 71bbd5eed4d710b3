/* pc.h: the PC under DOS as RECVIEW, RECTEXT and RECLIST use it: DOS file handles, the BIOS,
   VGA mode 13h memory and the DAC. For bcc -Md (a .COM file: code, data and stack in one
   64 KiB segment); the record reader itself (velrec.h) needs none of this. */
#ifndef PC_H
#define PC_H

#include "velrec.h"

/* DOS handles: -1 on failure. dos_read and dos_write give the bytes moved in *done. */
int dos_open(const char *path);
int dos_create(const char *path);
int dos_read(int handle, unsigned char *buf, unsigned n, unsigned *done);
int dos_write(int handle, const unsigned char *buf, unsigned n, unsigned *done);
int dos_seek(int handle, long offset, int whence, long *position);
int dos_close(int handle);
/* The full name DOS gives a path (INT 21h function 60h) into 128 bytes; -1 on failure. */
int dos_truename(const char *path, char *name);

void bios_mode(int mode);
/* The BIOS clock at 0040:006C, 18.2 ticks a second. */
unsigned bios_ticks(void);
/* The time in 1193182ths of a second (the timer chip's clock) from the BIOS ticks and the
   count of timer 0 within the tick, into *now; it wraps about once an hour. */
void pc_clock(long *now);
int bios_key(void);

/* n bytes to or from the mode 13h screen at A000:at. */
void vga_put(unsigned at, const unsigned char *src, unsigned n);
void vga_get(unsigned at, unsigned char *dst, unsigned n);
void port_out(unsigned port, int value);
int port_in(unsigned port);

#define PC_SCREEN_WIDTH 320
#define PC_SCREEN_HEIGHT 200

/* A record file opened for the reader; pc_file_open returns a VR_ code. */
typedef struct {
  int handle;
  VrFile file;
} PcFile;
int pc_file_open(PcFile *pc, const char *path);
void pc_file_close(PcFile *pc);

/* Loads the 768 palette bytes into the DAC from colour 0 on. */
void dac_load(const unsigned char *palette);
/* Writes what the hardware holds to path: the 64000 bytes of the screen read back from
   A000:0000, then the 768 bytes of the DAC read back through ports 0x3C7 and 0x3C9. Returns
   0, or -1 when the file cannot be written whole. */
int dump_screen(const char *path);
/* Whether two paths name one file, by the names DOS gives them. */
int same_file(const char *a, const char *b);

#endif
