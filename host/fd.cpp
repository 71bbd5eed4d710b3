#include "fd.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace host {

Fd &Fd::operator=(Fd &&other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

bool Fd::close() {
  if (fd_ < 0)
    return true;
  int rc = ::close(release());
  return rc == 0;
}

Fd open_input(const std::string &path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd)
    return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return Fd();
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return Fd();
  }
  return fd;
}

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

bool pread_exact(int fd, void *buf, std::size_t n, off_t off) {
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
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool pwrite_all(int fd, const void *buf, std::size_t n, off_t off) {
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

Copy copy_exact(int in, int out, std::uint64_t n) {
  static std::array<unsigned char, 256 * 1024> buf;
  while (n > 0) {
    std::size_t want = n < buf.size() ? static_cast<std::size_t>(n) : buf.size();
    long long got = read_full(in, buf.data(), want);
    if (got < 0)
      return Copy::read_failed;
    if (got == 0)
      return Copy::input_ended;
    if (!write_all(out, buf.data(), static_cast<std::size_t>(got)))
      return Copy::write_failed;
    n -= static_cast<std::uint64_t>(got);
  }
  return Copy::ok;
}

void ignore_file_size_signal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace host
