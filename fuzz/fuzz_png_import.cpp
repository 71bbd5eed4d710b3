// PNG import: any bytes as a PNG file go through the import path without a crash, a read past
// a buffer or an allocation sized by the file's claims, and every row that comes out is one
// index per pixel.
#include "rectool/picture_import.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  int fd = memfd_create("png", 0);
  if (fd < 0)
    return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  rectool::ImportSettings settings;
  settings.palette = rectool::built_in_palette();
  // The last byte picks the dithering, so both quantisers are tried.
  settings.dither =
      size > 0 && (data[size - 1] & 1) ? rectool::Dither::floyd_steinberg : rectool::Dither::none;
  rectool::PictureImport import;
  if (import.open(fd, static_cast<long long>(size), settings)) {
    std::uint64_t rows = 0;
    bool ok = import.convert([&](const std::uint8_t *, std::size_t n) {
      if (n != import.width())
        std::abort();
      ++rows;
      return true;
    });
    if (ok && rows != import.height())
      std::abort();
  }
  close(fd);
  return 0;
}
