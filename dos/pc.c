/* pc.c: pc.h for bcc -Md. The assembly keeps SI, DI, BP and DS as bcc's code expects, and sets
   ES itself: bcc's start-up code leaves it pointing elsewhere. */
#include "pc.h"

#include <string.h>

/* Returns 0 only when all n bytes came. A read may give fewer than asked, so it loops; 0 bytes
   means the end of the file and fails. */
static int pc_read(void *handle, long offset, unsigned char *buf, unsigned n) {
  int h = *(int *)handle;
  long at;
  unsigned got;
  if (dos_seek(h, offset, 0, &at) != 0 || at != offset)
    return -1;
  while (n > 0) {
    if (dos_read(h, buf, n, &got) != 0 || got == 0)
      return -1;
    buf += got;
    n -= got;
  }
  return 0;
}

/* file.handle points into *pc itself, so an open PcFile must stay where it is. Seeking to the end
   (whence 2) yields the size. */
int pc_file_open(PcFile *pc, const char *path) {
  pc->handle = dos_open(path);
  pc->file.read = pc_read;
  pc->file.handle = &pc->handle;
  pc->file.size = 0;
  if (pc->handle < 0)
    return VR_E_READ;
  if (dos_seek(pc->handle, 0L, 2, &pc->file.size) != 0) {
    pc_file_close(pc);
    return VR_E_READ;
  }
  return VR_OK;
}

/* The -1 makes a second close, or one after a failed open, do nothing. */
void pc_file_close(PcFile *pc) {
  if (pc->handle >= 0)
    dos_close(pc->handle);
  pc->handle = -1;
}

void dac_load(const unsigned char *palette) {
  int i;
  port_out(0x3C8, 0);
  for (i = 0; i < VR_PALETTE_SIZE; ++i)
    port_out(0x3C9, palette[i]);
}

static int write_all(int h, const unsigned char *buf, unsigned n) {
  unsigned put;
  return dos_write(h, buf, n, &put) == 0 && put == n ? 0 : -1;
}

int dump_screen(const char *path) {
  static unsigned char piece[PC_SCREEN_WIDTH * 10];
  unsigned at;
  int i, ok, h = dos_create(path);
  if (h < 0)
    return -1;
  ok = 1;
  /* Twenty pieces of 3200 bytes make up the 64000; one piece also has room for the palette bytes
     below. */
  for (at = 0; ok && at < PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT; at += sizeof piece) {
    vga_get(at, piece, sizeof piece);
    ok = write_all(h, piece, sizeof piece) == 0;
  }
  port_out(0x3C7, 0);
  for (i = 0; i < VR_PALETTE_SIZE; ++i)
    piece[i] = (unsigned char)port_in(0x3C9);
  ok = ok && write_all(h, piece, VR_PALETTE_SIZE) == 0;
  /* DOS reports a full disk only through the count of a write; the close is checked too. */
  return dos_close(h) == 0 && ok ? 0 : -1;
}

/* The latch freezes the count so that its low and high bytes, read in that order, belong together.
   A count of 0xFFFF adds 1 to ticks * 65536. */
void pc_clock(long *now) {
  unsigned ticks, count;
  do {
    ticks = bios_ticks();
    port_out(0x43, 0); /* latch timer 0's count */
    count = (unsigned)port_in(0x40);
    count |= (unsigned)port_in(0x40) << 8;
  } while (ticks != bios_ticks()); /* a tick between the two reads: again */
  /* Timer 0 counts down from 65536 once a tick. */
  *now = (long)ticks * 65536L + (long)(0xFFFFu - count) + 1L;
}

/* If DOS fails to resolve one of the paths, they are compared as written, so two spellings of one
   file then count as different. */
int same_file(const char *a, const char *b) {
  static char name_a[128], name_b[128];
  if (dos_truename(a, name_a) != 0 || dos_truename(b, name_b) != 0)
    return strcmp(a, b) == 0;
  return strcmp(name_a, name_b) == 0;
}

/* clang-format off */
#asm
export _dos_open
_dos_open:
  push bp
  mov bp,sp
  mov dx,[bp+4]
  mov ax,#$3D00
  int $21
  jnc dos_open_done
  mov ax,#-1
dos_open_done:
  pop bp
  ret

export _dos_create
_dos_create:
  push bp
  mov bp,sp
  mov dx,[bp+4]
  xor cx,cx
  mov ah,#$3C
  int $21
  jnc dos_create_done
  mov ax,#-1
dos_create_done:
  pop bp
  ret

! dos_read(handle, buf, n, done) and dos_write alike: 0, or -1 with CF set.
export _dos_read
_dos_read:
  /* Only AH differs between the two calls; dos_move builds the frame for both and leaves AH alone
     until the interrupt. */
  mov ah,#$3F
  jmp dos_move
export _dos_write
_dos_write:
  mov ah,#$40
dos_move:
  push bp
  mov bp,sp
  mov bx,[bp+4]
  mov dx,[bp+6]
  mov cx,[bp+8]
  int $21
  jc dos_move_fail
  mov bx,[bp+10]
  mov [bx],ax
  xor ax,ax
  pop bp
  ret
dos_move_fail:
  mov ax,#-1
  pop bp
  ret

! dos_seek(handle, offset low, offset high, whence, position)
export _dos_seek
_dos_seek:
  /* DOS takes the offset in CX:DX and returns the position in DX:AX, stored low word first as a
     long. */
  push bp
  mov bp,sp
  mov bx,[bp+4]
  mov dx,[bp+6]
  mov cx,[bp+8]
  mov al,[bp+10]
  mov ah,#$42
  int $21
  jc dos_seek_fail
  mov bx,[bp+12]
  mov [bx],ax
  mov [bx+2],dx
  xor ax,ax
  pop bp
  ret
dos_seek_fail:
  mov ax,#-1
  pop bp
  ret

export _dos_close
_dos_close:
  push bp
  mov bp,sp
  mov bx,[bp+4]
  mov ah,#$3E
  int $21
  jc dos_close_fail
  xor ax,ax
  pop bp
  ret
dos_close_fail:
  mov ax,#-1
  pop bp
  ret

export _dos_truename
_dos_truename:
  /* DOS writes the name to ES:DI, so ES is set to DS, where the caller's buffer lies. */
  push bp
  mov bp,sp
  push si
  push di
  push es
  mov ax,ds
  mov es,ax
  mov si,[bp+4]
  mov di,[bp+6]
  mov ah,#$60
  int $21
  jc dos_truename_fail
  xor ax,ax
  jmp dos_truename_done
dos_truename_fail:
  mov ax,#-1
dos_truename_done:
  pop es
  pop di
  pop si
  pop bp
  ret

export _bios_mode
_bios_mode:
  push bp
  mov bp,sp
  mov al,[bp+4]
  xor ah,ah
  int $10
  pop bp
  ret

export _bios_ticks
_bios_ticks:
  /* Reads just the low word of the BIOS count, which wraps after 65536 ticks, about an hour. */
  push es
  mov ax,#$40
  mov es,ax
  seg es
  mov ax,[$6C]
  pop es
  ret

export _bios_key
_bios_key:
  /* Waits for a key; AX holds its scan code in the high byte and its character in the low. */
  xor ah,ah
  int $16
  ret

export _vga_put
_vga_put:
  push bp
  mov bp,sp
  push si
  push di
  push es
  mov di,[bp+4]
  mov si,[bp+6]
  mov cx,[bp+8]
  mov ax,#$A000
  mov es,ax
  cld
  rep
  movsb
  pop es
  pop di
  pop si
  pop bp
  ret

export _vga_get
_vga_get:
  /* DS points at the screen during the copy, so it is restored before returning: the C code
     reaches its data through it. */
  push bp
  mov bp,sp
  push si
  push di
  push es
  push ds
  mov ax,ds
  mov es,ax
  mov si,[bp+4]
  mov di,[bp+6]
  mov cx,[bp+8]
  mov ax,#$A000
  mov ds,ax
  cld
  rep
  movsb
  pop ds
  pop es
  pop di
  pop si
  pop bp
  ret

export _port_out
_port_out:
  push bp
  mov bp,sp
  mov dx,[bp+4]
  mov al,[bp+6]
  out dx,al
  pop bp
  ret

export _port_in
_port_in:
  /* Clearing AH keeps the result in 0..255, which pc_clock relies on when it joins two bytes. */
  push bp
  mov bp,sp
  mov dx,[bp+4]
  in al,dx
  xor ah,ah
  pop bp
  ret
#endasm
      /* clang-format on */
