/*
 * Reserves a file's blocks without changing its size; errors other than lack of space, quota, size
 * limit or I/O count as success, since writing may still work.
 */
#include "host/preallocate.hpp"

#include <cerrno>
#include <fcntl.h>

namespace host {

bool preallocate(int fd, std::uint64_t size) {
  if (size == 0)
    return true;
  int rc;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0)
    return true;
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG && errno != EIO;
}

} // namespace host
