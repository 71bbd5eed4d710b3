#include "host/file_copy.hpp"

#include <memory>

namespace host {

namespace {

// Large enough that the kernel takes each write of the output in big steps, small enough
// that the process's memory stays bounded whatever the size of the files. Measured on ext4:
// 512 KiB reads and writes copy as fast as cp's in-kernel copy does; a mapped window of the
// input and copy_file_range between offsets that differ within their pages were both
// slower, and so were smaller buffers.
constexpr std::size_t kBuffer = 512u << 10;

} // namespace

Copy copy_bytes(int in, int out, std::uint64_t n) {
  // Left unset: only the bytes a copy reads into are ever touched.
  auto buf = std::make_unique_for_overwrite<unsigned char[]>(kBuffer);
  while (n > 0) {
    std::size_t want = n < kBuffer ? static_cast<std::size_t>(n) : kBuffer;
    long long got = read_full(in, buf.get(), want);
    if (got < 0)
      return Copy::read_failed;
    if (got == 0)
      return Copy::input_ended;
    if (!write_all(out, buf.get(), static_cast<std::size_t>(got)))
      return Copy::write_failed;
    n -= static_cast<std::uint64_t>(got);
  }
  return Copy::ok;
}

} // namespace host
