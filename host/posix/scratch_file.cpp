#include "host/scratch_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

bool lock_exclusive(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// Overwriting the file that stands at the name spares the file system freeing its blocks and
// placing new ones, which for a large picture costs more than the encoding.
bool ScratchFile::open_in_place(const char *name) {
  // A run that replaced the file meanwhile leaves our lock on a file no longer at the name:
  // take the one that stands there now.
  for (int attempt = 0; attempt < 8; ++attempt) {
    Fd fd(::open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    struct stat held {};
    if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode))
      return false;
    FileId id{static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino)};
    if (!lock_exclusive(fd.get()) || ::fstat(fd.get(), &held) != 0 || held.st_nlink != 1 ||
        !may_overwrite(id, static_cast<unsigned>(held.st_uid)))
      return false;
    struct stat now {};
    if (::lstat(name, &now) == 0 && same_file(held, now)) {
      fd_ = std::move(fd);
      return true;
    }
  }
  return false;
}

unsigned current_user() {
  return static_cast<unsigned>(::geteuid());
}

bool ScratchFile::open(const char *name, const std::vector<FileId> &inputs) {
  inputs_ = inputs;
  if (open_in_place(name))
    return true;
  replace_ = true;
  return replace_txn_.begin(name, ReplaceKind::scratch) && lock_exclusive(replace_txn_.fd());
}

} // namespace host
