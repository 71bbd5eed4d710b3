// Safe record updates on Windows. No file can be renamed over while any handle on it is open,
// so a run that holds a record keeps two things: a named mutex of the file's identity (volume
// serial and file index), which keeps every other writing run away and is let go by the
// system when a run is killed, and LockFileEx on one byte far past any data, which keeps
// readers out while the file changes. A replacing run closes its handle (the byte lock goes
// with it, the mutex stays) and renames the new file over the old one in one step, so a kill
// at any instant leaves the old file or the whole new one under the name. Runs waiting for
// the mutex hold no handle on the file, and readers let theirs go between tries.
#include "host/record_update.hpp"

#include "host/path.hpp"
#include "host/record_parts.hpp"
#include "host/win32/win32.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace host {

using namespace host::win32;

namespace {

// What an old file moved aside was named by earlier builds, which replaced a record in two
// renames: the record's name, this and twelve hex digits.
constexpr const char *kAsideAny = ".old-????????????";

} // namespace

long name_limit(const std::string &) {
  return MAX_PATH - 5;
}

// Windows programs meet links as the files they lead to: the name is the file's name.
std::string resolve_links(const std::string &path) {
  return path;
}

bool LockedRecord::fail(RecordFault fault) {
  int saved = errno;
  fd_.reset();
  guard_.reset();
  fault_ = fault;
  errno = saved;
  return false;
}

namespace {

// A run of an earlier build killed between its two renames left the old file aside and none
// under the name: the old file goes back.
bool put_back_aside(const std::string &target) {
  std::string pattern = companion_name(target, kAsideAny);
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(wide(pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE)
    return false;
  bool restored = false;
  std::wstring to = wide(target);
  do {
    std::string aside = join_path(dir_of(pattern), utf8(found.cFileName));
    restored = MoveFileExW(wide(aside).c_str(), to.c_str(), 0) != 0;
  } while (!restored && FindNextFileW(find, &found));
  FindClose(find);
  return restored;
}

HANDLE open_record(const std::string &path, DWORD access) {
  HANDLE h = open_handle(path, access, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE && errno == ENOENT && put_back_aside(path))
    h = open_handle(path, access, OPEN_EXISTING);
  return h;
}

void let_go(void *mutex) {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// Waits for the mutex of one file's identity. A mutex left by a killed run counts as free.
std::shared_ptr<void> take_guard(const FileId &id) {
  char name[64];
  std::snprintf(name, sizeof name, "Global\\velmorak-record-%08llx-%016llx",
                static_cast<unsigned long long>(id.volume),
                static_cast<unsigned long long>(id.index));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name).c_str());
  if (mutex == nullptr) {
    take_last_error();
    return {};
  }
  DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    take_last_error();
    CloseHandle(mutex);
    return {};
  }
  return std::shared_ptr<void>(mutex, let_go);
}

// Which file stands at the name, learnt through a handle that is closed again at once.
bool record_id(const std::string &path, DWORD access, FileId &id, RecordFault &fault) {
  HANDLE h = open_record(path, access);
  if (h == INVALID_HANDLE_VALUE) {
    fault = errno == EISDIR ? RecordFault::not_regular : RecordFault::open;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  bool known = disk && info_of(h, info);
  int saved = errno;
  CloseHandle(h);
  if (!disk) {
    errno = EINVAL;
    fault = RecordFault::not_regular;
    return false;
  }
  if (!known) {
    errno = saved;
    fault = RecordFault::open;
    return false;
  }
  id = {info.dwVolumeSerialNumber, index_of(info)};
  return true;
}

} // namespace

bool LockedRecord::open(const std::string &path, int flags) {
  fault_ = RecordFault::none;
  return take(path, flags);
}

bool LockedRecord::take(const std::string &path, int flags) {
  if (names_device(path)) {
    errno = EINVAL;
    return fail(RecordFault::not_regular);
  }
  DWORD access = (flags & O_ACCMODE) == O_RDONLY ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  for (;;) {
    FileId seen;
    RecordFault fault = RecordFault::none;
    if (!record_id(path, access, seen, fault))
      return fail(fault);
    std::shared_ptr<void> guard = take_guard(seen);
    if (!guard)
      return fail(RecordFault::lock);
    HANDLE h = open_record(path, access);
    if (h == INVALID_HANDLE_VALUE)
      return fail(errno == EISDIR ? RecordFault::not_regular : RecordFault::open);
    Fd fd(adopt(h));
    if (!fd)
      return fail(RecordFault::open);
    if (GetFileType(h) != FILE_TYPE_DISK) {
      errno = EINVAL;
      return fail(RecordFault::not_regular);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!info_of(h, info))
      return fail(RecordFault::open);
    // A run that held the mutex may have put a new file under the name: that one counts.
    FileId held{info.dwVolumeSerialNumber, index_of(info)};
    if (!(held == seen))
      continue;
    // Readers go before the byte lock is ours; no writer comes in while the mutex is.
    if (!lock_far_byte(h, LOCKFILE_EXCLUSIVE_LOCK))
      return fail(RecordFault::lock);
    fd_ = std::move(fd);
    guard_ = std::move(guard);
    id_ = held;
    real_ = path;
    return true;
  }
}

} // namespace host
