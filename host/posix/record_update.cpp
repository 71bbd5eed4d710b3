#include "host/record_update.hpp"

#include "host/record_note.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>

namespace host {

namespace {

constexpr int kMaxLinkDepth = 40;

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileId id_of(const struct stat &st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

bool unlink_if_ours(const std::string &path, const FileId &ours) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0)
    return errno == ENOENT;
  if (!(id_of(now) == ours))
    return true;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

long name_limit(const std::string &dir) {
  long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? limit : NAME_MAX;
}

std::string resolve_links(const std::string &path) {
  std::string p = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return p;
    std::array<char, PATH_MAX> target{};
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size() - 1);
    if (n <= 0)
      return p;
    std::string to(target.data(), static_cast<std::size_t>(n));
    p = to.front() == '/' || p.find('/') == std::string::npos ? to : dir_of(p) + "/" + to;
  }
  return p;
}

std::string note_path_for(const std::string &real_path, const struct stat &st) {
  return note_path_for(real_path, id_of(st));
}

bool LockedRecord::fail(RecordFault fault) {
  int saved = errno;
  fd_.reset();
  fault_ = fault;
  errno = saved;
  return false;
}

bool LockedRecord::take(const std::string &path, int flags) {
  for (;;) {
    // Without blocking, so that a FIFO under the name is refused rather than waited on.
    Fd fd(::open(path.c_str(), (flags & O_ACCMODE) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
      return fail(errno == EISDIR ? RecordFault::not_regular : RecordFault::open);
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0)
      return fail(RecordFault::open);
    if (!S_ISREG(held.st_mode)) {
      errno = S_ISDIR(held.st_mode) ? EISDIR : EINVAL;
      return fail(RecordFault::not_regular);
    }
    int rc;
    do {
      rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
      return fail(RecordFault::lock);
    // A run that held the lock may have renamed a new file over the name: that one counts.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && same_file(now, held)) {
      fd_ = std::move(fd);
      id_ = id_of(held);
      real_ = resolve_links(path);
      note_ = note_path_for(real_, id_);
      return true;
    }
  }
}

NoteFinding read_note(const std::string &path, const FileId &id, Note &decoded, FileId &note_id) {
  Fd note(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!note) {
    if (errno == ENOENT)
      return NoteFinding::none;
    return errno == ELOOP || errno == ENXIO ? NoteFinding::foreign : NoteFinding::unreadable;
  }
  struct stat note_st {};
  if (::fstat(note.get(), &note_st) != 0)
    return NoteFinding::unreadable;
  note_id = id_of(note_st);
  std::array<std::uint8_t, kMaxNote + 1> buf{};
  long long got = S_ISREG(note_st.st_mode) ? read_full(note.get(), buf.data(), buf.size()) : 0;
  if (got < 0)
    return NoteFinding::unreadable;
  if (!decode_note(buf.data(), static_cast<std::size_t>(got), decoded) ||
      decoded.dev != id.volume || decoded.ino != id.index)
    return NoteFinding::foreign;
  return NoteFinding::undo;
}

bool AppendTxn::begin(const LockedRecord &record, const AppendPlan &plan) {
  if (plan.old_head.size() > kMaxNoteHead || plan.new_head.size() != plan.old_head.size() ||
      plan.new_size < plan.old_size) {
    errno = EINVAL;
    return false;
  }
  Note note{record.identity().volume, record.identity().index, plan, 0, {}};
  if (!read_tail(record.fd(), plan, note.tail))
    return false;
  const std::string &path = record.note_path();
  // Written whole under a name of its own, then linked into place, which fails rather than
  // replace a file that stands there: a note is either whole or not there at all.
  std::string fresh = companion_name(path, random_suffix());
  Fd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd)
    return false;
  std::vector<std::uint8_t> bytes = encode_note(note);
  bool ok = write_all(fd.get(), bytes.data(), bytes.size()) && file_id(fd.get(), note_id_) &&
            fd.close() && ::link(fresh.c_str(), path.c_str()) == 0;
  int saved = errno;
  ::unlink(fresh.c_str());
  errno = saved;
  if (!ok)
    return false;
  fd_ = record.fd();
  note_ = path;
  plan_ = plan;
  active_ = true;
  return true;
}

} // namespace host