// The image record listing walk over arbitrary bytes taken as a whole record file: it never
// reads outside the file and every entry it reports lies inside it.
#include "picbind/image_record.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Short inputs stand for the part of the file behind a zero-filled head.
  static std::uint8_t file[picbind::kHeadSize + 65536];
  std::size_t file_size = picbind::kHeadSize - 2 + (size < 65538 ? size : 65538);
  std::memset(file, 0, picbind::kHeadSize);
  std::memcpy(file + picbind::kHeadSize - 2, data, file_size - (picbind::kHeadSize - 2));
  auto read_at = [&](long long offset, std::uint8_t *buf, std::size_t n) {
    if (offset < 0 || static_cast<std::size_t>(offset) + n > file_size)
      return false;
    std::memcpy(buf, file + offset, n);
    return true;
  };
  int seen = 0;
  auto result = picbind::walk_entries(read_at, static_cast<long long>(file_size),
                                      [&](const picbind::ListedEntry &e) {
                                        if (e.number != ++seen || e.code_name.size() > 10)
                                          std::abort();
                                      });
  if (result.entries != seen)
    std::abort();
  return 0;
}
