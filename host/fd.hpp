// Descriptor ownership and whole-buffer I/O over POSIX descriptors.
#pragma once

#include "formats/source.hpp"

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

enum class InputFault { none, open, folder, device, spool };

struct Input {
  Fd fd;
  InputFault fault = InputFault::none;
  int error = 0; // errno of the failure
};

// Opens an existing file for reading only. A pipe or FIFO (/dev/stdin included) is read to its
// end into an unnamed file in spool_dir, so that the caller sees a file with a size that can
// be read at any offset. A folder or a device is refused.
Input open_input(const std::string &path, const std::string &spool_dir);
// Why an input was refused, in the words that follow its name in a failure line:
// "file not found", "is a folder", "is a device, not a file", "cannot be spooled (reason)".
std::string input_refusal(const Input &input);

// Why a file could not be opened, in the words that follow its name in a failure line: a
// folder and a name too long for the system are said as such, any other failure is
// "file not found", as the tools have always said.
std::string open_refusal(int error);

// A new file with no name in the folder (or one whose name is gone at once where the file
// system cannot make such files), open for reading and writing; it vanishes when closed.
Fd anonymous_file(const std::string &dir);

// The system's reason for the last failure (errno), as the tools print it in parentheses.
std::string reason();
std::string reason(int error);

// Reads until n bytes have come or the file ends; returns the count, or -1 on error.
long long read_full(int fd, void *buf, std::size_t n);
// Reads exactly n bytes at offset off; false on error or early end.
bool pread_exact(int fd, void *buf, std::size_t n, off_t off);

bool write_all(int fd, const void *buf, std::size_t n);
bool pwrite_all(int fd, const void *buf, std::size_t n, off_t off);

// Starts writing the data of fd's range [offset, offset + length) out to its disk, without
// waiting for it. Where the system cannot, nothing happens: the data goes out later anyway.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

// How the record readers see an open file: reads at offsets, and its size as it stands now.
formats::Source fd_source(int fd);

// Size of an open file in bytes, or -1.
long long file_size(int fd);

enum class Copy { ok, read_failed, input_ended, write_failed };
// Copies exactly n bytes from in's position to out's position through one fixed buffer.
Copy copy_exact(int in, int out, std::uint64_t n);

// Lets a write beyond RLIMIT_FSIZE fail with EFBIG instead of killing the process, so that a
// run can still undo its half-done work and say what happened.
void ignore_file_size_signal();

} // namespace host
