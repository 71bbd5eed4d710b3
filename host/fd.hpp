// Descriptor ownership and whole-buffer I/O. A descriptor is a C runtime file number on every
// platform; on Windows it stands for a handle opened by host/win32 (binary, shared for
// delete, never inherited).
#pragma once

#include "formats/source.hpp"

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
// What open_input gives for a refused input, and for a pipe: the pipe read to its end into an
// unnamed file in dir, at its start.
Input refused_input(InputFault fault, int error);
Input spool_input(Fd pipe, const std::string &dir);
// Why an input was refused, in the words that follow its name in a failure line:
// "file not found", "is a folder", "is a device, not a file", "cannot be spooled (reason)".
std::string input_refusal(const Input &input);

// Why a file could not be opened, in the words that follow its name in a failure line: a
// missing file is "file not found", as the tools have always said, a folder is said as such,
// and any other failure (a file the user may not read or write, a name too long) carries the
// system's reason.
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
// The descriptor's position is left where it was.
bool pread_exact(int fd, void *buf, std::size_t n, std::uint64_t off);

bool write_all(int fd, const void *buf, std::size_t n);
bool pwrite_all(int fd, const void *buf, std::size_t n, std::uint64_t off);

// Moves the descriptor's position to off from the start; false with errno on failure.
bool seek_to(int fd, std::uint64_t off);
// The descriptor's position from the start, or -1 with errno.
long long file_position(int fd);
// Cuts the file to size bytes (or lengthens it with zeros); the position stays.
bool truncate_file(int fd, std::uint64_t size);
// A second descriptor of the same open file, sharing its position.
Fd duplicate(int fd);

// Waits until the file's data and size are on the disk (fdatasync; FlushFileBuffers on
// Windows); false with errno.
bool sync_data(int fd);

// Starts writing the data of fd's range [offset, offset + length) out to its disk, without
// waiting for it. Where the system cannot, nothing happens: the data goes out later anyway.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

// How the record readers see an open file: reads at offsets, and its size as it stands now.
formats::Source fd_source(int fd);

// Size of an open file in bytes, or -1.
long long file_size(int fd);

// Which file an open descriptor is: the same on every name and every descriptor of one file
// (device and inode; on Windows the volume serial number and the file index).
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId &) const = default;
};
bool file_id(int fd, FileId &id);
// True when path names the file open as fd, by whatever name or link.
bool names_same_file(int fd, const std::string &path);

// Opens an existing file by name (following links) for reading, writing or both, as
// O_RDONLY, O_WRONLY and O_RDWR say; an empty Fd with errno on failure.
Fd open_existing(const std::string &path, int access);
// Opens path for writing, made if missing and emptied if not, as open(O_CREAT | O_TRUNC).
Fd create_truncated(const std::string &path);

enum class Copy { ok, read_failed, input_ended, write_failed };

// Lets a write beyond RLIMIT_FSIZE fail with EFBIG instead of killing the process, so that a
// run can still undo its half-done work and say what happened.
void ignore_file_size_signal();

} // namespace host
