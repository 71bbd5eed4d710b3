/*
 * Does file input and output on C runtime descriptors by calling Win32 on the handle under each
 * one: open_as wraps a new handle as a descriptor, and handle_of fetches it back. Failing system
 * calls go through take_last_error, so that callers read the reason from errno as they would on
 * POSIX. A handle has a single file position. Sequential reads and writes move it on, while
 * pread_exact and pwrite_all save it and put it back.
 */
#include "host/fd.hpp"
#include "host/path.hpp"

#include "host/win32/win32.hpp"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

#include <random>

namespace host {

using namespace host::win32;

void Fd::reset() {
  if (fd_ >= 0)
    ::_close(fd_);
  fd_ = -1;
}

// An empty Fd counts as closed. Unlike reset(), this reports what _close says, and the descriptor
// is given up first, so a failed close is not tried again.
bool Fd::close() {
  if (fd_ < 0)
    return true;
  return ::_close(release()) == 0;
}

namespace {

// Only the access mode is looked at; other bits in access are dropped, and O_RDONLY falls to the
// default.
DWORD access_of(int access) {
  switch (access & O_ACCMODE) {
  case O_WRONLY:
    return GENERIC_WRITE;
  case O_RDWR:
    return GENERIC_READ | GENERIC_WRITE;
  default:
    return GENERIC_READ;
  }
}

Fd open_as(const std::string &path, DWORD access, DWORD disposition, DWORD flags = 0) {
  HANDLE h = open_handle(path, access, disposition, flags);
  return Fd(h == INVALID_HANDLE_VALUE ? -1 : adopt(h));
}

// The position of a handle, which a read or write at an offset moves on Windows.
bool position_of(HANDLE h, LARGE_INTEGER &at) {
  // A move by zero from the current place changes nothing and reports where that is.
  LARGE_INTEGER zero{};
  return SetFilePointerEx(h, zero, &at, FILE_CURRENT) != 0;
}

// The offset travels in two 32-bit halves: 5 GiB (0x140000000) becomes Offset 0x40000000 and
// OffsetHigh 1.
OVERLAPPED at_offset(std::uint64_t off) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(off);
  ov.OffsetHigh = static_cast<DWORD>(off >> 32);
  return ov;
}

// ReadFile and WriteFile take a 32-bit count. Without this cap a request of exactly 4 GiB would be
// cast to 0 and look like the end of the file; with it, 2.5 GiB goes as 1, 1 and 0.5 GiB.
constexpr std::size_t kMaxTransfer = 1u << 30;

} // namespace

Input open_input(const std::string &path, const std::string &spool_dir) {
  if (names_device(path))
    return refused_input(InputFault::device, ENODEV);
  Fd fd = open_as(path, GENERIC_READ, OPEN_EXISTING);
  if (!fd)
    return refused_input(errno == EISDIR ? InputFault::folder : InputFault::open, errno);
  // A pipe cannot be read at an offset, so its data is spooled to a file first.
  switch (GetFileType(handle_of(fd.get()))) {
  case FILE_TYPE_DISK:
    break;
  case FILE_TYPE_PIPE:
    return spool_input(std::move(fd), spool_dir);
  default:
    return refused_input(InputFault::device, ENODEV);
  }
  Input in;
  in.fd = std::move(fd);
  return in;
}

// A file with a name only while it is open: the system deletes it when its handle closes.
Fd anonymous_file(const std::string &dir) {
  static std::mt19937_64 rng{std::random_device{}()};
  Fd fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = join_path(dir, ".spool-" + std::to_string(rng()));
    fd = open_as(name, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW,
                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    // Only a name already taken is worth another random number; any other error would come back
    // the same.
    if (fd || errno != EEXIST)
      break;
  }
  return fd;
}

// Returns fewer than n bytes only at the end of the data: a pipe that gives 4 of 10 bytes and then
// closes yields 4. After an error the result is -1, whatever was read before it.
long long read_full(int fd, void *buf, std::size_t n) {
  HANDLE h = handle_of(fd);
  auto *p = static_cast<unsigned char *>(buf);
  std::size_t got = 0;
  while (got < n) {
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min(n - got, kMaxTransfer));
    if (!ReadFile(h, p + got, want, &done, nullptr)) {
      // The writer of a pipe has gone: that is its end.
      if (GetLastError() == ERROR_BROKEN_PIPE)
        break;
      take_last_error();
      return -1;
    }
    if (done == 0)
      break;
    got += done;
  }
  return static_cast<long long>(got);
}

// The position is moved while this runs, so no other thread may use the same handle's position
// meanwhile.
bool pread_exact(int fd, void *buf, std::size_t n, std::uint64_t off) {
  HANDLE h = handle_of(fd);
  LARGE_INTEGER kept{};
  if (!position_of(h, kept)) {
    take_last_error();
    return false;
  }
  auto *p = static_cast<unsigned char *>(buf);
  std::size_t got = 0;
  bool ok = true;
  while (ok && got < n) {
    OVERLAPPED ov = at_offset(off + got);
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min(n - got, kMaxTransfer));
    if (!ReadFile(h, p + got, want, &done, &ov)) {
      // Running out of file gives false but leaves errno as it was, since no system call went
      // wrong.
      if (GetLastError() != ERROR_HANDLE_EOF)
        take_last_error();
      ok = false;
    } else if (done == 0) {
      ok = false;
    }
    got += done;
  }
  // Put back after a failed read too; errno was taken before this call.
  SetFilePointerEx(h, kept, nullptr, FILE_BEGIN);
  return ok;
}

bool write_all(int fd, const void *buf, std::size_t n) {
  HANDLE h = handle_of(fd);
  const auto *p = static_cast<const unsigned char *>(buf);
  while (n > 0) {
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min(n, kMaxTransfer));
    if (!WriteFile(h, p, want, &done, nullptr)) {
      take_last_error();
      return false;
    }
    // Zero bytes accepted without an error would loop forever, so it is reported as a full disk.
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    p += done;
    n -= done;
  }
  return true;
}

bool pwrite_all(int fd, const void *buf, std::size_t n, std::uint64_t off) {
  HANDLE h = handle_of(fd);
  LARGE_INTEGER kept{};
  if (!position_of(h, kept)) {
    take_last_error();
    return false;
  }
  const auto *p = static_cast<const unsigned char *>(buf);
  bool ok = true;
  while (ok && n > 0) {
    OVERLAPPED ov = at_offset(off);
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min(n, kMaxTransfer));
    if (!WriteFile(h, p, want, &done, &ov)) {
      take_last_error();
      ok = false;
    } else if (done == 0) {
      errno = ENOSPC;
      ok = false;
    }
    p += done;
    off += done;
    n -= done;
  }
  SetFilePointerEx(h, kept, nullptr, FILE_BEGIN);
  return ok;
}

bool sync_data(int fd) {
  if (FlushFileBuffers(handle_of(fd)))
    return true;
  take_last_error();
  return false;
}

bool seek_to(int fd, std::uint64_t off) {
  LARGE_INTEGER to{};
  // An offset of 2^63 or more turns negative here, and the system refuses it.
  to.QuadPart = static_cast<LONGLONG>(off);
  if (SetFilePointerEx(handle_of(fd), to, nullptr, FILE_BEGIN))
    return true;
  take_last_error();
  return false;
}

long long file_position(int fd) {
  LARGE_INTEGER none{};
  LARGE_INTEGER at{};
  if (SetFilePointerEx(handle_of(fd), none, &at, FILE_CURRENT))
    return at.QuadPart;
  take_last_error();
  return -1;
}

// The size is set without touching the position, which may then lie beyond the new end;
// ScratchFile::finish therefore seeks to 0 after its cut.
bool truncate_file(int fd, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end))
    return true;
  take_last_error();
  return false;
}

// The copy shares its position with the original, so seeking one moves both, but it stays open
// when the original is closed.
Fd duplicate(int fd) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle_of(fd), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    take_last_error();
    return {};
  }
  return Fd(adopt(copy));
}

long long file_size(int fd) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_of(fd), &size)) {
    take_last_error();
    return -1;
  }
  return size.QuadPart;
}

// Hard links to one file give equal ids. On failure id is left unchanged.
bool file_id(int fd, FileId &id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!info_of(handle_of(fd), info))
    return false;
  id = {info.dwVolumeSerialNumber, index_of(info)};
  return true;
}

bool names_same_file(int fd, const std::string &path) {
  FileId in;
  FileId out;
  // Asking for attributes alone is not blocked by another opener's sharing mode. Both files stay
  // open during the comparison, so an index cannot pass to a new file in between.
  Fd named = open_as(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  return named && file_id(fd, in) && file_id(named.get(), out) && in == out;
}

Fd open_existing(const std::string &path, int access) {
  return open_as(path, access_of(access), OPEN_EXISTING);
}

// The new handle stands at offset 0, so SetEndOfFile there empties an existing file.
Fd create_truncated(const std::string &path) {
  Fd fd = open_as(path, GENERIC_WRITE, OPEN_ALWAYS);
  // A device (NUL) or a pipe has no end to set, as O_TRUNC means nothing to /dev/null.
  if (fd && GetFileType(handle_of(fd.get())) == FILE_TYPE_DISK &&
      !SetEndOfFile(handle_of(fd.get()))) {
    take_last_error();
    return {};
  }
  return fd;
}

// Windows has no signal for a file that grows past a limit.
void ignore_file_size_signal() {}

// Windows writes a file out in its own time; there is no call to start it early that is worth
// its cost, so nothing is done.
void start_writeback(int, std::uint64_t, std::uint64_t) {}

} // namespace host
