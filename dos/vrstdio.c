/* vrstdio.c: velrec.h's file over a stdio stream, for compilers whose fseek and ftell reach
   every offset of a long (the bcc DOS library's stop at 64 KiB: its programs read through
   pc.c). */
#include "velrec.h"

#include <stdio.h>

static int stdio_read(void *handle, long offset, unsigned char *buf, unsigned n) {
  FILE *fp = (FILE *)handle;
  if (fseek(fp, offset, SEEK_SET) != 0)
    return -1;
  return fread(buf, 1, n, fp) == n ? 0 : -1;
}

int vr_stdio_file(VrFile *file, FILE *fp) {
  file->read = stdio_read;
  file->handle = fp;
  file->size = 0;
  if (fseek(fp, 0L, SEEK_END) != 0)
    return VR_E_READ;
  file->size = ftell(fp);
  return file->size < 0 ? VR_E_READ : VR_OK;
}
