// The reader's hold on Windows: LockFileEx shared on the byte that an add locks exclusively.
#include "host/record_read_lock.hpp"

#include "host/record_update.hpp"
#include "host/win32/win32.hpp"

#include <cerrno>

namespace host {

using namespace host::win32;

namespace {

constexpr DWORD kPollMs = 2;

// Polls for the shared lock so that a writer stuck with the lock cannot hang a reader.
bool lock_shared_within(HANDLE h, int patience_ms) {
  for (long waited = 0;; waited += kPollMs) {
    if (lock_far_byte(h, LOCKFILE_FAIL_IMMEDIATELY))
      return true;
    if (errno != EACCES)
      return false;
    if (waited >= patience_ms) {
      errno = EWOULDBLOCK;
      return false;
    }
    Sleep(kPollMs);
  }
}

} // namespace

ReadHold hold_record_shared(const std::string &record, int patience_ms) {
  ReadHold hold;
  // A replacing run puts a new file under the name while it holds the old one's lock: the
  // lock we then get is on a file no longer at the name, so look once more at what stands there.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    HANDLE h = open_handle(record, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
      hold.state = ReadHold::State::unusable;
      return hold;
    }
    Fd fd(adopt(h));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!fd || GetFileType(h) != FILE_TYPE_DISK || !info_of(h, info)) {
      hold.state = ReadHold::State::unusable;
      return hold;
    }
    if (!lock_shared_within(h, patience_ms)) {
      hold.state = errno == EWOULDBLOCK ? ReadHold::State::timed_out : ReadHold::State::unusable;
      return hold;
    }
    FileId held{info.dwVolumeSerialNumber, index_of(info)};
    FileId now;
    if (id_at(record, now) && now == held) {
      hold.state = ReadHold::State::held;
      hold.fd = std::move(fd);
      return hold;
    }
  }
  hold.state = ReadHold::State::timed_out;
  return hold;
}

std::string rollback_note_of(const std::string &record) {
  FileId id;
  if (!id_at(resolve_links(record), id))
    return {};
  return note_path_for(resolve_links(record), id);
}

} // namespace host
