#include "host/win32/win32.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace host::win32 {

std::wstring wide(const std::string &utf8) {
  if (utf8.empty())
    return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string utf8(const wchar_t *text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1)
    return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

int errno_of(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_PATHNAME:
    return ENOENT;
  case ERROR_FILENAME_EXCED_RANGE:
    return ENAMETOOLONG;
  case ERROR_TOO_MANY_OPEN_FILES:
    return EMFILE;
  case ERROR_SHARING_VIOLATION:
    return EBUSY; // "in use by another program" (host::reason)
  case ERROR_ACCESS_DENIED:
  case ERROR_LOCK_VIOLATION:
    return EACCES;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_WRITE_PROTECT:
    return EROFS;
  case ERROR_NOT_SAME_DEVICE:
    return EXDEV;
  case ERROR_DIRECTORY:
    return ENOTDIR;
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA:
    return EPIPE;
  case ERROR_INVALID_HANDLE:
    return EBADF;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
    return ENOMEM;
  case ERROR_INVALID_PARAMETER:
  case ERROR_NEGATIVE_SEEK:
    return EINVAL;
  default:
    return EIO;
  }
}

void take_last_error() {
  errno = errno_of(GetLastError());
}

namespace {

// The longest name a folder holds, in UTF-16 units.
constexpr std::size_t kMaxNamePart = 255;

std::size_t longest_part(const std::wstring &name) {
  std::size_t longest = 0, run = 0;
  for (wchar_t c : name) {
    run = c == L'/' || c == L'\\' ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

} // namespace

bool names_device(const std::string &path) {
  std::wstring name = wide(path);
  DWORD n = name.empty() ? 0 : GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0)
    return false;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // "\\.\NUL", not "\\.\C:\file" (a file reached through its volume's device).
  return full.rfind(L"\\\\.\\", 0) == 0 && full.find(L'\\', 4) == std::wstring::npos;
}

void say_held_wait(const std::string &path, DWORD ms) {
  std::string line = path + ": in use by another program; waiting up to " +
                     std::to_string((ms + 999) / 1000) + " s for it\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

bool read_only_at(const std::string &path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

HANDLE open_handle(const std::string &path, DWORD access, DWORD disposition, DWORD flags) {
  SECURITY_ATTRIBUTES never_inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  std::wstring name = wide(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  // Every run of these tools shares a file wholly: a sharing violation is another program's
  // (an editor, a virus scanner) holding it. The wait for it is bounded and said.
  for (DWORD waited = 0;; waited += kHeldRetryMs * 5) {
    h = CreateFileW(name.c_str(), access, kShareAll, &never_inherited, disposition,
                    flags | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
      return h;
    if (GetLastError() != ERROR_SHARING_VIOLATION || waited >= kHeldWaitMs)
      break;
    if (waited == 0)
      say_held_wait(path, kHeldWaitMs);
    Sleep(kHeldRetryMs * 5);
  }
  DWORD error = GetLastError();
  if (names_device(path)) {
    // The console takes one direction for each handle: CON opened both ways is refused, as
    // /dev/tty never is; it is then opened for writing, the way a file named as output is.
    constexpr DWORD kBothWays = GENERIC_READ | GENERIC_WRITE;
    if ((access & kBothWays) == kBothWays)
      return open_handle(path, access & ~GENERIC_READ, disposition, flags);
    // With no console to open (a run with every standard stream redirected, a service), the
    // name stands for no device, as /dev/tty does without a terminal.
    errno = error == ERROR_INVALID_HANDLE ? ENXIO : errno_of(error);
    return INVALID_HANDLE_VALUE;
  }
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
    errno = EISDIR;
    return INVALID_HANDLE_VALUE;
  }
  errno = errno_of(error);
  // The system calls a name part past its limit an invalid name, as it does a name with a
  // colon in it; the tools say which of the two it is.
  if (errno == ENOENT && longest_part(name) > kMaxNamePart)
    errno = ENAMETOOLONG;
  return INVALID_HANDLE_VALUE;
}

int adopt(HANDLE handle) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool info_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info) {
  if (GetFileInformationByHandle(handle, &info))
    return true;
  take_last_error();
  return false;
}

std::uint64_t index_of(const BY_HANDLE_FILE_INFORMATION &info) {
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

namespace {

// The byte the record lock covers.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0;

} // namespace

bool id_at(const std::string &path, FileId &id, BY_HANDLE_FILE_INFORMATION *out) {
  HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = info_of(h, info);
  CloseHandle(h);
  if (ok) {
    id = {info.dwVolumeSerialNumber, index_of(info)};
    if (out != nullptr)
      *out = info;
  }
  return ok;
}

bool is_folder(const BY_HANDLE_FILE_INFORMATION &info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool move_file(const std::string &from, const std::string &to, DWORD flags, int tries) {
  std::wstring f = wide(from);
  std::wstring t = wide(to);
  return retry_while_held(tries, to, [&]() -> DWORD {
    return MoveFileExW(f.c_str(), t.c_str(), flags) ? 0 : GetLastError();
  });
}

bool lock_far_byte(HANDLE handle, DWORD flags) {
  OVERLAPPED ov{};
  ov.Offset = kLockOffsetLow;
  ov.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(handle, flags, 0, 1, 0, &ov))
    return true;
  take_last_error();
  return false;
}

} // namespace host::win32
