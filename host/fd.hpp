// Descriptor ownership and whole-buffer I/O over POSIX descriptors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Owns one descriptor; it is closed on every path. close() reports the result of the final
// close, which is where some file systems first report a full disk.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd &&other) noexcept : fd_(other.release()) {}
  Fd &operator=(Fd &&other) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();
  bool close();

private:
  int fd_ = -1;
};

// Opens an existing file for reading only. A directory is refused (errno EISDIR).
Fd open_input(const std::string &path);

// Reads until n bytes have come or the file ends; returns the count, or -1 on error.
long long read_full(int fd, void *buf, std::size_t n);
// Reads exactly n bytes at offset off; false on error or early end.
bool pread_exact(int fd, void *buf, std::size_t n, off_t off);

bool write_all(int fd, const void *buf, std::size_t n);
bool pwrite_all(int fd, const void *buf, std::size_t n, off_t off);

// Size of an open file in bytes, or -1.
long long file_size(int fd);

enum class Copy { ok, read_failed, input_ended, write_failed };
// Copies exactly n bytes from in's position to out's position through one fixed buffer.
Copy copy_exact(int in, int out, std::uint64_t n);

// Lets a write beyond RLIMIT_FSIZE fail with EFBIG instead of killing the process, so that a
// run can still undo its half-done work and say what happened.
void ignore_file_size_signal();

} // namespace host
