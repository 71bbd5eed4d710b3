// The compressing add's temporary file on Windows: the file at the name is opened without
// following a reparse point, locked with the record lock's LockFileEx, and overwritten.
#include "host/scratch_file.hpp"

#include "host/win32/win32.hpp"

#include <cerrno>

namespace host {

using namespace host::win32;

namespace {

bool plain_file(HANDLE h, BY_HANDLE_FILE_INFORMATION &info) {
  if (GetFileType(h) != FILE_TYPE_DISK || !info_of(h, info))
    return false;
  return !is_folder(info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

} // namespace

// Overwriting the file that stands at the name spares the file system freeing its clusters
// and placing new ones, and no rename has to wait for another run to let the name go.
bool ScratchFile::open_in_place(const char *name) {
  // A run that replaced the file meanwhile leaves our lock on a file no longer at the name:
  // take the one that stands there now.
  for (int attempt = 0; attempt < 8; ++attempt) {
    HANDLE h =
        open_handle(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE)
      return false;
    Fd fd(adopt(h));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!fd || !plain_file(h, info) || !lock_far_byte(h, LOCKFILE_EXCLUSIVE_LOCK) ||
        !info_of(h, info) || info.nNumberOfLinks != 1)
      return false;
    FileId held{info.dwVolumeSerialNumber, index_of(info)};
    if (!may_overwrite(held, current_user()))
      return false;
    FileId now;
    if (id_at(name, now) && now == held) {
      fd_ = std::move(fd);
      return true;
    }
  }
  return false;
}

// Windows files carry no owner that a program here could compare: every file is the user's.
unsigned current_user() {
  return 0;
}

bool ScratchFile::open(const char *name, const std::vector<FileId> &inputs) {
  inputs_ = inputs;
  if (open_in_place(name))
    return true;
  replace_ = true;
  return replace_txn_.begin(name, ReplaceKind::scratch) &&
         lock_far_byte(handle_of(replace_txn_.fd()), LOCKFILE_EXCLUSIVE_LOCK);
}

} // namespace host
