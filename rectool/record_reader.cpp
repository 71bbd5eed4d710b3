#include "record_reader.hpp"

#include "failure.hpp"

#include "formats/record_kind.hpp"
#include "host/record_update.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace rectool {

namespace {

// How long a reader waits for an add that holds the lock, and how often it reads a file again
// that moved under it before it gives the verdict it has.
constexpr int kPatienceMs = 20000;
constexpr int kSettleAttempts = 50;

host::NoteFinding note_of(const RecordFile &file) {
  return host::inspect_note(file.path, file.fd.get());
}

bool same_state(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Something an add does happened since the file was opened without the lock.
bool moved_since(const RecordFile &file) {
  if (note_of(file) != file.note)
    return true;
  struct stat now {};
  return ::stat(file.path.c_str(), &now) != 0 || !same_state(now, file.st);
}

void say_hold(const RecordFile &file) {
  if (file.hold.state == host::ReadHold::State::timed_out)
    report_note(file.path, "held by another run for " + std::to_string(kPatienceMs / 1000) +
                               " s; reading without it");
}

void pause_a_moment(int attempt) {
  struct timespec pause = {0, 1'000'000L * (1 + attempt % 10)};
  ::nanosleep(&pause, nullptr);
}

} // namespace

bool open_for_reading(const std::string &path, RecordFile &file) {
  file.path = path;
  file.fd = host::Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.fd || ::fstat(file.fd.get(), &file.st) != 0) {
    report_note(path, "cannot be read (" + errno_text() + ")");
    return false;
  }
  if (!S_ISREG(file.st.st_mode)) {
    report_note(path,
                S_ISDIR(file.st.st_mode) ? "is a folder, not a file" : "is not a regular file");
    return false;
  }
  int fd = file.fd.get();
  file.source.size = static_cast<std::uint64_t>(file.st.st_size);
  file.source.read_at = [fd](std::uint64_t offset, std::uint8_t *buf, std::size_t n) {
    return host::pread_exact(fd, buf, n, static_cast<off_t>(offset));
  };
  return true;
}

std::optional<FileKind> kind_of(const RecordFile &file, std::optional<FileKind> forced) {
  if (forced)
    return forced;
  std::array<std::uint8_t, formats::kLongestSignature> start{};
  std::size_t n =
      file.source.size < start.size() ? static_cast<std::size_t>(file.source.size) : start.size();
  if (!file.source.read(0, start.data(), n))
    return std::nullopt;
  switch (formats::detect_kind(std::span(start.data(), n))) {
  case formats::RecordKind::image:
    return FileKind::image;
  case formats::RecordKind::sound:
    return FileKind::sound;
  case formats::RecordKind::map:
    return FileKind::map;
  case formats::RecordKind::unknown:
    break;
  }
  return std::nullopt;
}

std::string no_kind_text() {
  return "carries no record signature (--kind names the kind of file)";
}

bool open_settled(const std::string &path, const Judge &judge, RecordFile &file) {
  for (int attempt = 0;; ++attempt) {
    RecordFile fresh;
    fresh.hold = host::hold_record_shared(path, kPatienceMs);
    if (attempt == 0)
      say_hold(fresh);
    if (!open_for_reading(path, fresh))
      return false;
    fresh.note = note_of(fresh);
    bool holds = judge(fresh) && fresh.note == host::NoteFinding::none;
    if (holds || fresh.hold.state == host::ReadHold::State::held ||
        attempt + 1 == kSettleAttempts || !moved_since(fresh)) {
      file = std::move(fresh);
      return true;
    }
    pause_a_moment(attempt);
  }
}

std::string rollback_note_text(host::NoteFinding note) {
  switch (note) {
  case host::NoteFinding::undo:
    return "an add was cut short here; the next run of a record tool on this file will undo it "
           "(cut the file back and put its counters back)";
  case host::NoteFinding::mismatch:
    return "a rollback note of this file that no longer fits it (the file was changed since); "
           "the record tools report it and leave both alone";
  case host::NoteFinding::foreign:
    return "not a rollback note of this file; the record tools report it and leave it alone";
  default:
    return "a rollback note that cannot be read (" + errno_text() + ")";
  }
}

} // namespace rectool
