#include "output_file.hpp"

#include "failure.hpp"
#include "host/fd.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace rectool {

bool OutputFile::open(const std::string &target, const int *input_fds, std::size_t input_count) {
  target_ = target;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return fail(target, "is not a regular file, left as it is"), false;
    for (std::size_t i = 0; i < input_count; ++i) {
      struct stat in {};
      if (::fstat(input_fds[i], &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
        return fail(target, "is also an input of this run, left as it is"), false;
    }
  } else if (errno != ENOENT) {
    return fail(target, "cannot be written (%s)", reason()), false;
  }
  if (!txn_.begin(target))
    return fail(target, "cannot be written (%s)", reason()), false;
  return true;
}

bool OutputFile::flush() {
  if (failed_)
    return false;
  if (filled_ > 0 && !host::write_all(txn_.fd(), buffer_.data(), filled_)) {
    failed_ = true;
    return fail(target_, "cannot be written (%s), left as it was", reason()), false;
  }
  filled_ = 0;
  return true;
}

bool OutputFile::write(const void *data, std::size_t n) {
  const auto *p = static_cast<const std::uint8_t *>(data);
  while (n > 0) {
    if (filled_ == buffer_.size() && !flush())
      return false;
    std::size_t take = std::min(n, buffer_.size() - filled_);
    std::memcpy(buffer_.data() + filled_, p, take);
    filled_ += take;
    p += take;
    n -= take;
  }
  return !failed_;
}

bool OutputFile::commit() {
  if (!flush())
    return false;
  if (!txn_.commit())
    return fail(target_, "cannot be written (%s), left as it was", reason()), false;
  return true;
}

} // namespace rectool
