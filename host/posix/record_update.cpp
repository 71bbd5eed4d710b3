/*
 * Opens a record file and takes an exclusive flock on it, going round until the locked file is the
 * one its name leads to. open clears the old fault and leaves the work to take, which opens,
 * checks, locks and then looks at the name again. A failure passes through fail, which gives up
 * the descriptor and keeps errno for the caller to report.
 */
#include "host/record_update.hpp"

#include "host/record_parts.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>

namespace host {

namespace {

constexpr int kMaxLinkDepth = 40;

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileId id_of(const struct stat &st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

long name_limit(const std::string &dir) {
  // pathconf gives -1 both on failure and where there is no limit; NAME_MAX serves for either.
  long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? limit : NAME_MAX;
}

// Follows one link a round and returns the last path reached, so a dangling link gives its absent
// target. A relative target counts from the link's folder: d/rec pointing to x.bin becomes
// d/x.bin.
std::string resolve_links(const std::string &path) {
  std::string p = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return p;
    std::array<char, PATH_MAX> target{};
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size() - 1);
    if (n <= 0)
      return p;
    std::string to(target.data(), static_cast<std::size_t>(n));
    p = to.front() == '/' || p.find('/') == std::string::npos ? to : dir_of(p) + "/" + to;
  }
  return p;
}

std::string note_path_for(const std::string &real_path, const struct stat &st) {
  return note_path_for(real_path, id_of(st));
}

bool LockedRecord::fail(RecordFault fault) {
  int saved = errno;
  fd_.reset();
  fault_ = fault;
  errno = saved;
  return false;
}

bool LockedRecord::open(const std::string &path, int flags) {
  fault_ = RecordFault::none;
  return take(path, flags);
}

// Only the access mode of flags is used: O_CREAT or O_TRUNC in it has no effect.
bool LockedRecord::take(const std::string &path, int flags) {
  for (;;) {
    // Without blocking, so that a FIFO under the name is refused rather than waited on.
    Fd fd(::open(path.c_str(), (flags & O_ACCMODE) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
      return fail(errno == EISDIR ? RecordFault::not_regular : RecordFault::open);
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0)
      return fail(RecordFault::open);
    if (!S_ISREG(held.st_mode)) {
      errno = S_ISDIR(held.st_mode) ? EISDIR : EINVAL;
      return fail(RecordFault::not_regular);
    }
    int rc;
    do {
      rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
      return fail(RecordFault::lock);
    // A run that held the lock may have renamed a new file over the name: that one counts.
    struct stat now {};
    // A name that has gone also sends the loop round, and the next open settles it.
    if (::stat(path.c_str(), &now) == 0 && same_file(now, held)) {
      fd_ = std::move(fd);
      id_ = id_of(held);
      real_ = resolve_links(path);
      return true;
    }
  }
}

} // namespace host
