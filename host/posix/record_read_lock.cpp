#include "host/record_read_lock.hpp"

#include "host/record_update.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr long kPollNanoseconds = 2'000'000;

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Polls for the shared lock so that a writer stuck with the lock cannot hang a reader.
bool lock_shared_within(int fd, int patience_ms) {
  long waited_ns = 0;
  for (;;) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
      return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
      return false;
    if (waited_ns / 1'000'000 >= patience_ms)
      return false;
    struct timespec pause = {0, kPollNanoseconds};
    ::nanosleep(&pause, nullptr);
    waited_ns += kPollNanoseconds;
  }
}

} // namespace

ReadHold hold_record_shared(const std::string &record, int patience_ms) {
  ReadHold hold;
  // A run of n renames a new file over the name while it holds the old one's lock: the lock we
  // then get is on a file no longer at the name, so look once more at what stands there.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    Fd fd(::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
      hold.state = ReadHold::State::unusable;
      return hold;
    }
    if (!lock_shared_within(fd.get(), patience_ms)) {
      hold.state = errno == EWOULDBLOCK || errno == EINTR ? ReadHold::State::timed_out
                                                          : ReadHold::State::unusable;
      return hold;
    }
    struct stat now {};
    if (::stat(record.c_str(), &now) == 0 && same_file(held, now)) {
      hold.state = ReadHold::State::held;
      hold.fd = std::move(fd);
      return hold;
    }
  }
  hold.state = ReadHold::State::timed_out;
  return hold;
}

std::string rollback_note_of(const std::string &record) {
  struct stat st {};
  if (::stat(record.c_str(), &st) != 0)
    return {};
  return note_path_for(resolve_links(record), st);
}

} // namespace host
