#include "fd.hpp"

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

namespace {

std::array<unsigned char, 256 * 1024> spool_buf;

Input refused(InputFault fault, int error) {
  Input in;
  in.fault = fault;
  in.error = error;
  return in;
}

// Copies what the pipe brings, to its end, into a fresh unnamed file, through one buffer.
Input spool(Fd pipe, const std::string &dir) {
  Fd file = anonymous_file(dir);
  if (!file)
    return refused(InputFault::spool, errno);
  for (;;) {
    long long got = read_full(pipe.get(), spool_buf.data(), spool_buf.size());
    if (got < 0 || !write_all(file.get(), spool_buf.data(), static_cast<std::size_t>(got)))
      return refused(InputFault::spool, errno);
    if (got == 0)
      break;
  }
  if (::lseek(file.get(), 0, SEEK_SET) != 0)
    return refused(InputFault::spool, errno);
  Input in;
  in.fd = std::move(file);
  return in;
}

} // namespace

Input open_input(const std::string &path, const std::string &spool_dir) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd)
    return refused(InputFault::open, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return refused(InputFault::open, errno);
  if (S_ISDIR(st.st_mode))
    return refused(InputFault::folder, EISDIR);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return refused(InputFault::device, ENODEV);
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    return spool(std::move(fd), spool_dir);
  Input in;
  in.fd = std::move(fd);
  return in;
}

std::string open_refusal(int error) {
  if (error == EISDIR)
    return "is a folder";
  if (error == ENAMETOOLONG)
    return "cannot be opened (" + reason(error) + ")";
  return "file not found";
}

std::string input_refusal(const Input &input) {
  switch (input.fault) {
  case InputFault::none:
    break;
  case InputFault::open:
    return open_refusal(input.error);
  case InputFault::folder:
    return "is a folder";
  case InputFault::device:
    return "is a device, not a file";
  case InputFault::spool:
    return "cannot be spooled (" + reason(input.error) + ")";
  }
  return {};
}

Fd anonymous_file(const std::string &dir) {
  Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd)
    return fd;
  static std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = dir + "/.spool-" + std::to_string(rng());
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

std::string reason(int error) {
  return std::strerror(error);
}

std::string reason() {
  return reason(errno);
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

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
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

formats::Source fd_source(int fd) {
  formats::Source source;
  source.size = static_cast<std::uint64_t>(std::max(0LL, file_size(fd)));
  source.read_at = [fd](std::uint64_t offset, std::uint8_t *buf, std::size_t n) {
    return pread_exact(fd, buf, n, static_cast<off_t>(offset));
  };
  return source;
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
