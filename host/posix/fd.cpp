/*
 * Wraps the POSIX descriptor calls so that callers deal in whole results: the transfer loops go on
 * after a short count and retry on EINTR, and failure comes back as false, -1 or an empty Fd. An
 * input is opened first and judged by fstat on the open descriptor, so the file judged is the file
 * read; pipes are passed on to spool_input. Descriptors opened here are closed on exec.
 */
#include "host/fd.hpp"
#include "host/path.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace host {

void Fd::reset() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

// Gives the descriptor up before closing it, so that a failed close is reported once and never
// tried again on a number that may by then belong to another file. With nothing open it succeeds.
bool Fd::close() {
  if (fd_ < 0)
    return true;
  int rc = ::close(release());
  return rc == 0;
}

bool sync_data(int fd) {
  int rc;
  do {
    rc = ::fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

Input open_input(const std::string &path, const std::string &spool_dir) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd)
    return refused_input(InputFault::open, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return refused_input(InputFault::open, errno);
  if (S_ISDIR(st.st_mode))
    return refused_input(InputFault::folder, EISDIR);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return refused_input(InputFault::device, ENODEV);
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    return spool_input(std::move(fd), spool_dir);
  Input in;
  in.fd = std::move(fd);
  return in;
}

// Asks for a file without a name first. Where O_TMPFILE fails, a randomly named file is created
// with O_EXCL and unlinked at once, so it lives only as long as its descriptor. Only a name
// already taken is worth another try; other errors end the loop with an empty Fd.
Fd anonymous_file(const std::string &dir) {
  Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd)
    return fd;
  static std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = join_path(dir, ".spool-" + std::to_string(rng()));
    fd = Fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd) {
      ::unlink(name.c_str());
      return fd;
    }
    if (errno != EEXIST)
      break;
  }
  return fd;
}

// Returns fewer than n bytes only at the end of the input, and -1 on an error even if some bytes
// had already arrived.
long long read_full(int fd, void *buf, std::size_t n) {
  auto *p = static_cast<unsigned char *>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (r == 0)
      break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long long>(got);
}

// Reads at the offset without moving the file position. An end of file before n bytes is a failure
// here, unlike in read_full.
bool pread_exact(int fd, void *buf, std::size_t n, std::uint64_t offset) {
  auto off = static_cast<off_t>(offset);
  auto *p = static_cast<unsigned char *>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, off + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool write_all(int fd, const void *buf, std::size_t n) {
  const auto *p = static_cast<const unsigned char *>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // A write that takes nothing sets no errno; one is given here so that the caller has a reason,
    // and the loop ends instead of spinning.
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool pwrite_all(int fd, const void *buf, std::size_t n, std::uint64_t offset) {
  auto off = static_cast<off_t>(offset);
  const auto *p = static_cast<const unsigned char *>(buf);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, off);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    off += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

long long file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return -1;
  return static_cast<long long>(st.st_size);
}

bool seek_to(int fd, std::uint64_t off) {
  return ::lseek(fd, static_cast<off_t>(off), SEEK_SET) == static_cast<off_t>(off);
}

long long file_position(int fd) {
  return static_cast<long long>(::lseek(fd, 0, SEEK_CUR));
}

bool truncate_file(int fd, std::uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

Fd duplicate(int fd) {
  return Fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

bool file_id(int fd, FileId &id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return false;
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

// Compares device and inode, so another spelling, a hard link or a symlink (stat follows it)
// counts as the same file. A path that cannot be looked up counts as different.
bool names_same_file(int fd, const std::string &path) {
  struct stat in {};
  struct stat out {};
  return ::fstat(fd, &in) == 0 && ::stat(path.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

Fd open_existing(const std::string &path, int access) {
  // Never blocking, so that a FIFO planted under a name that should hold a file is opened and
  // then judged, not waited on.
  return Fd(::open(path.c_str(), (access & O_ACCMODE) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

Fd create_truncated(const std::string &path) {
  return Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

// With the signal ignored, a write past the file size limit fails with EFBIG instead of ending the
// process.
void ignore_file_size_signal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

// Only starts the range on its way to the disk; the result is dropped because durability comes
// from sync_data, not from here.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

} // namespace host
