#include "host/file_copy.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace host {

namespace {

// The input is seen through a window of this size at a time. The mapped pages count in the
// process's resident memory, so the window bounds how far that grows with the files.
constexpr std::uint64_t kWindow = 512u << 10;

// For inputs that cannot be mapped (pipes, devices): in the kernel where it can, else through
// the buffered copy, which also tells a failed read from a failed write.
Copy copy_unmapped(int in, int out, std::uint64_t n) {
  while (n > 0) {
    ssize_t done = ::copy_file_range(in, nullptr, out, nullptr,
                                     static_cast<std::size_t>(std::min(n, kWindow)), 0);
    if (done <= 0)
      return copy_exact(in, out, n);
    n -= static_cast<std::uint64_t>(done);
  }
  return Copy::ok;
}

// Writes the mapped bytes of the input. The mapping is only ever read by the kernel inside
// write(), so an input cut short meanwhile makes the write fail with EFAULT rather than
// raise a signal; bytes of the last page behind a new end would read as zeros, so the
// input's size is checked once they are written.
Copy write_window(int in, int out, const unsigned char *bytes, std::size_t n, off_t end_offset) {
  if (!write_all(out, bytes, n))
    return errno == EFAULT ? Copy::input_ended : Copy::write_failed;
  if (file_size(in) < static_cast<long long>(end_offset))
    return Copy::input_ended;
  return Copy::ok;
}

} // namespace

// Mapping the input and writing from the mapping copies each byte once; a read into a buffer
// and a write out of it copies it twice, and an in-kernel copy between offsets that differ
// within their pages is slower still.
Copy copy_bytes(int in, int out, std::uint64_t n) {
  off_t pos = ::lseek(in, 0, SEEK_CUR);
  long page = ::sysconf(_SC_PAGESIZE);
  if (pos < 0 || page <= 0)
    return copy_unmapped(in, out, n);
  while (n > 0) {
    off_t base = pos - pos % page;
    auto skip = static_cast<std::uint64_t>(pos - base);
    std::uint64_t length = std::min(kWindow, skip + n);
    auto len = static_cast<std::size_t>(length);
    void *map = ::mmap(nullptr, len, PROT_READ, MAP_SHARED | MAP_POPULATE, in, base);
    if (map == MAP_FAILED)
      return ::lseek(in, pos, SEEK_SET) < 0 ? Copy::read_failed : copy_unmapped(in, out, n);
    std::uint64_t chunk = length - skip;
    off_t next = pos + static_cast<off_t>(chunk);
    Copy result = write_window(in, out, static_cast<const unsigned char *>(map) + skip,
                               static_cast<std::size_t>(chunk), next);
    ::munmap(map, len);
    if (result != Copy::ok)
      return result;
    pos = next;
    n -= chunk;
  }
  return ::lseek(in, pos, SEEK_SET) < 0 ? Copy::read_failed : Copy::ok;
}

} // namespace host
