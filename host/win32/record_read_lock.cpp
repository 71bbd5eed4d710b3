// The reader's hold on Windows: LockFileEx shared on the byte that an add locks exclusively.
// A handle on the file would keep a replacing run from renaming its new file over it, so a
// reader that finds the file taken lets its handle go before it tries again.
#include "host/record_read_lock.hpp"

#include "host/record_update.hpp"
#include "host/win32/win32.hpp"

#include <cerrno>

namespace host {

using namespace host::win32;

namespace {

constexpr DWORD kPollMs = 5;

enum class Try { held, taken, unusable };

// One try: the file at the name opened and held shared, and still the file at the name.
Try try_hold(const std::string &record, Fd &out) {
  HANDLE h = open_handle(record, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE)
    return Try::unusable;
  Fd fd(adopt(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!fd || GetFileType(h) != FILE_TYPE_DISK || !info_of(h, info))
    return Try::unusable;
  if (!lock_far_byte(h, LOCKFILE_FAIL_IMMEDIATELY))
    return errno == EACCES ? Try::taken : Try::unusable;
  FileId held{info.dwVolumeSerialNumber, index_of(info)};
  FileId now;
  // A replacing run put a new file under the name: the lock is on one no longer there.
  if (!id_at(record, now) || !(now == held))
    return Try::taken;
  out = std::move(fd);
  return Try::held;
}

} // namespace

ReadHold hold_record_shared(const std::string &record, int patience_ms) {
  ReadHold hold;
  for (long waited = 0;; waited += kPollMs) {
    switch (try_hold(record, hold.fd)) {
    case Try::held:
      hold.state = ReadHold::State::held;
      return hold;
    case Try::unusable:
      hold.state = ReadHold::State::unusable;
      return hold;
    case Try::taken:
      break;
    }
    if (waited >= patience_ms) {
      hold.state = ReadHold::State::timed_out;
      return hold;
    }
    Sleep(kPollMs);
  }
}

std::string rollback_note_of(const std::string &record) {
  FileId id;
  if (!id_at(resolve_links(record), id))
    return {};
  return note_path_for(resolve_links(record), id);
}

} // namespace host
