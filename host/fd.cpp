// The parts of the descriptor layer that are the same on every platform; the system calls
// are in host/posix/fd.cpp and host/win32/fd.cpp.
#include "host/fd.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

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

namespace {

std::array<unsigned char, 256 * 1024> spool_buf;

} // namespace

Input refused_input(InputFault fault, int error) {
  Input in;
  in.fault = fault;
  in.error = error;
  return in;
}

Input spool_input(Fd pipe, const std::string &dir) {
  Fd file = anonymous_file(dir);
  if (!file)
    return refused_input(InputFault::spool, errno);
  for (;;) {
    long long got = read_full(pipe.get(), spool_buf.data(), spool_buf.size());
    if (got < 0 || !write_all(file.get(), spool_buf.data(), static_cast<std::size_t>(got)))
      return refused_input(InputFault::spool, errno);
    if (got == 0)
      break;
  }
  if (!seek_to(file.get(), 0))
    return refused_input(InputFault::spool, errno);
  Input in;
  in.fd = std::move(file);
  return in;
}

std::string open_refusal(int error) {
  if (error == EISDIR)
    return "is a folder";
  if (error == ENOENT || error == ENOTDIR)
    return "file not found";
  if (error == EBUSY)
    return "is in use by another program";
  return "cannot be opened (" + reason(error) + ")";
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

namespace {

// The words of the C library of Linux for the reasons whose words other C libraries (the
// Windows runtime's) put otherwise, so that a failure line reads the same on every platform.
struct ReasonText {
  int error;
  const char *text;
};
constexpr ReasonText kReasonTexts[] = {
    {ENAMETOOLONG, "File name too long"},
    {ENOMEM, "Cannot allocate memory"},
    {EXDEV, "Invalid cross-device link"},
    {EBUSY, "in use by another program"}, // on Windows, a file held open without sharing
};

} // namespace

std::string reason(int error) {
  for (const ReasonText &r : kReasonTexts)
    if (r.error == error)
      return r.text;
  return std::strerror(error);
}

std::string reason() {
  return reason(errno);
}

formats::Source fd_source(int fd) {
  formats::Source source;
  source.size = static_cast<std::uint64_t>(std::max(0LL, file_size(fd)));
  source.read_at = [fd](std::uint64_t offset, std::uint8_t *buf, std::size_t n) {
    return pread_exact(fd, buf, n, offset);
  };
  return source;
}

} // namespace host
