#include "host/record_update.hpp"

#include "host/le.hpp"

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

constexpr std::array<std::uint8_t, 4> kNoteMagic = {'V', 'R', 'B', '2'};
// The last bytes of the old file that a note keeps, to tell the file it was written for
// from another one that took its name or its inode number since.
constexpr std::size_t kMaxNoteTail = 64;
// magic, device, inode, old size, new size, head offset, head length, tail length
constexpr std::size_t kNoteFixed = 4 + 8 + 8 + 8 + 8 + 4 + 4 + 4;
constexpr std::size_t kMaxNote = kNoteFixed + 2 * kMaxNoteHead + kMaxNoteTail + 4;
constexpr int kMaxLinkDepth = 40;

std::uint32_t fnv1a(const std::uint8_t *p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

std::string hex(unsigned long long value, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, value);
  return buf;
}

std::string random_suffix() {
  static std::mt19937_64 rng{std::random_device{}()};
  return ".new-" + hex(rng() & 0xFFFFFFFFFFFFull, 12);
}

struct Note {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  AppendPlan plan;
  std::uint64_t tail_start = 0;
  std::vector<std::uint8_t> tail;
};

std::vector<std::uint8_t> encode_note(const Note &note) {
  const AppendPlan &plan = note.plan;
  std::size_t head = plan.old_head.size();
  std::vector<std::uint8_t> out(kNoteFixed + 2 * head + note.tail.size() + 4);
  std::copy(kNoteMagic.begin(), kNoteMagic.end(), out.begin());
  put_u64(&out[4], note.dev);
  put_u64(&out[12], note.ino);
  put_u64(&out[20], plan.old_size);
  put_u64(&out[28], plan.new_size);
  put_u32(&out[36], plan.head_offset);
  put_u32(&out[40], static_cast<std::uint32_t>(head));
  put_u32(&out[44], static_cast<std::uint32_t>(note.tail.size()));
  auto at = out.begin() + kNoteFixed;
  at = std::copy(plan.old_head.begin(), plan.old_head.end(), at);
  at = std::copy(plan.new_head.begin(), plan.new_head.end(), at);
  std::copy(note.tail.begin(), note.tail.end(), at);
  std::size_t body = out.size() - 4;
  put_u32(&out[body], fnv1a(out.data(), body));
  return out;
}

bool decode_note(const std::uint8_t *p, std::size_t n, Note &note) {
  if (n < kNoteFixed + 4 || !std::equal(kNoteMagic.begin(), kNoteMagic.end(), p))
    return false;
  std::uint32_t head = get_u32(p + 40);
  std::uint32_t tail = get_u32(p + 44);
  if (head > kMaxNoteHead || tail > kMaxNoteTail || n != kNoteFixed + 2 * head + tail + 4)
    return false;
  if (get_u32(p + n - 4) != fnv1a(p, n - 4))
    return false;
  note.dev = get_u64(p + 4);
  note.ino = get_u64(p + 12);
  note.plan.old_size = get_u64(p + 20);
  note.plan.new_size = get_u64(p + 28);
  note.plan.head_offset = get_u32(p + 36);
  const std::uint8_t *at = p + kNoteFixed;
  note.plan.old_head.assign(at, at + head);
  note.plan.new_head.assign(at + head, at + 2 * head);
  note.tail.assign(at + 2 * head, at + 2 * head + tail);
  note.tail_start = note.plan.old_size - tail;
  return note.plan.old_size <= note.plan.new_size && tail <= note.plan.old_size;
}

bool head_in_old_file(const AppendPlan &plan) {
  return !plan.old_head.empty() && plan.head_offset + plan.old_head.size() <= plan.old_size;
}

// The old file's last bytes, behind its head part: what the add does not touch.
bool read_tail(int fd, const AppendPlan &plan, std::vector<std::uint8_t> &tail) {
  std::uint64_t start = plan.old_size > kMaxNoteTail ? plan.old_size - kMaxNoteTail : 0;
  if (head_in_old_file(plan))
    start = std::max<std::uint64_t>(start, plan.head_offset + plan.old_head.size());
  tail.resize(plan.old_size - start);
  return pread_exact(fd, tail.data(), tail.size(), start);
}

enum class State { matches, differs, unreadable };

// Whether the file stands as the add the note describes could have left it, and so whether the
// note may be applied to it. head_now gets the head bytes as they stand.
State file_state(int fd, const Note &note, std::vector<std::uint8_t> &head_now) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return State::unreadable;
  const AppendPlan &plan = note.plan;
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (static_cast<std::uint64_t>(st.st_dev) != note.dev ||
      static_cast<std::uint64_t>(st.st_ino) != note.ino || size < plan.old_size ||
      size > plan.new_size)
    return State::differs;
  std::vector<std::uint8_t> tail(note.tail.size());
  if (!pread_exact(fd, tail.data(), tail.size(), note.tail_start))
    return State::unreadable;
  if (tail != note.tail)
    return State::differs;
  head_now.assign(plan.old_head.size(), 0);
  if (head_in_old_file(plan)) {
    if (!pread_exact(fd, head_now.data(), head_now.size(), plan.head_offset))
      return State::unreadable;
    if (head_now != plan.old_head && head_now != plan.new_head)
      return State::differs;
  } else {
    head_now = plan.old_head;
  }
  return State::matches;
}

// Puts the file back to its old length and head, writing only what differs.
bool restore(int fd, const AppendPlan &plan, const std::vector<std::uint8_t> &head_now) {
  long long size = file_size(fd);
  if (size < 0)
    return false;
  if (static_cast<std::uint64_t>(size) > plan.old_size &&
      ::ftruncate(fd, static_cast<off_t>(plan.old_size)) != 0)
    return false;
  if (head_in_old_file(plan) && head_now != plan.old_head)
    return pwrite_all(fd, plan.old_head.data(), plan.old_head.size(), plan.head_offset);
  return true;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileId id_of(const struct stat &st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Removes path only while it is still the file we know as `ours`.
bool unlink_if_ours(const std::string &path, const FileId &ours) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0)
    return errno == ENOENT;
  if (!(id_of(now) == ours))
    return true;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string base_of(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

long name_limit(const std::string &dir) {
  long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? limit : NAME_MAX;
}

} // namespace

std::string dir_of(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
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

std::string companion_name(const std::string &base, const std::string &suffix) {
  std::string name = base_of(base);
  auto limit = static_cast<std::size_t>(name_limit(dir_of(base)));
  if (name.size() + suffix.size() <= limit)
    return base + suffix;
  std::string hash =
      "~" + hex(fnv1a(reinterpret_cast<const std::uint8_t *>(name.data()), name.size()), 8);
  std::size_t keep = limit > suffix.size() + hash.size() ? limit - suffix.size() - hash.size() : 1;
  return base.substr(0, base.size() - name.size()) + name.substr(0, keep) + hash + suffix;
}

std::string note_path_for(const std::string &real_path, const FileId &id) {
  return dir_of(real_path) + "/VELMORAK-" + hex(id.volume, 1) + "-" + hex(id.index, 1) +
         ".rollback";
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

bool LockedRecord::open(const std::string &path, int flags) {
  fault_ = RecordFault::none;
  if (!take(path, flags))
    return false;
  Fd note(::open(note_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!note) {
    if (errno == ENOENT)
      return true;
    return fail(errno == ELOOP || errno == ENXIO ? RecordFault::note_foreign
                                                 : RecordFault::recover);
  }
  struct stat note_st {};
  if (::fstat(note.get(), &note_st) != 0)
    return fail(RecordFault::recover);
  std::array<std::uint8_t, kMaxNote + 1> buf{};
  long long got = S_ISREG(note_st.st_mode) ? read_full(note.get(), buf.data(), buf.size()) : 0;
  if (got < 0)
    return fail(RecordFault::recover);
  Note decoded;
  if (!decode_note(buf.data(), static_cast<std::size_t>(got), decoded) ||
      decoded.dev != id_.volume || decoded.ino != id_.index)
    return fail(RecordFault::note_foreign);

  // A reading run puts the file back through a descriptor of its own that may write.
  Fd writer;
  int fd = fd_.get();
  if ((flags & O_ACCMODE) == O_RDONLY) {
    writer = Fd(::open(real_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat wst {};
    if (!writer || ::fstat(writer.get(), &wst) != 0)
      return fail(RecordFault::recover);
    if (!(id_of(wst) == id_)) {
      errno = ESTALE;
      return fail(RecordFault::recover);
    }
    fd = writer.get();
  }
  std::vector<std::uint8_t> head_now;
  switch (file_state(fd, decoded, head_now)) {
  case State::matches:
    break;
  case State::differs:
    return fail(RecordFault::note_mismatch);
  case State::unreadable:
    return fail(RecordFault::recover);
  }
  if (!restore(fd, decoded.plan, head_now) || !writer.close() ||
      !unlink_if_ours(note_, id_of(note_st)))
    return fail(RecordFault::recover);
  return true;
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

bool AppendTxn::drop_note() {
  return unlink_if_ours(note_, note_id_);
}

bool AppendTxn::commit() {
  if (!active_)
    return false;
  if (!drop_note()) {
    int saved = errno;
    abort();
    errno = saved;
    return false;
  }
  active_ = false;
  return true;
}

bool AppendTxn::abort() {
  if (!active_)
    return true;
  int saved = errno;
  active_ = false;
  std::vector<std::uint8_t> head_now(plan_.old_head.size());
  bool ok = !head_in_old_file(plan_) ||
            pread_exact(fd_, head_now.data(), head_now.size(), plan_.head_offset);
  // Keep the note when the file could not be put back, so the next run tries again.
  ok = ok && restore(fd_, plan_, head_now) && drop_note();
  errno = saved;
  return ok;
}

ReplaceTxn::~ReplaceTxn() {
  fd_.reset();
  if (!temp_.empty())
    ::unlink(temp_.c_str());
}

bool ReplaceTxn::fail(ReplaceFault fault) {
  fault_ = fault;
  return false;
}

// A replacing run may not split a file's names, nor replace what the user may not write.
bool ReplaceTxn::check_target() {
  struct stat st {};
  if (::lstat(target_.c_str(), &st) != 0)
    return errno == ENOENT || fail(ReplaceFault::create);
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return fail(ReplaceFault::not_regular);
  }
  if (st.st_nlink > 1) {
    errno = EMLINK;
    return fail(ReplaceFault::hard_links);
  }
  if (!Fd(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)))
    return fail(ReplaceFault::unwritable);
  return true;
}

bool ReplaceTxn::begin(const std::string &target, ReplaceKind kind) {
  fault_ = ReplaceFault::none;
  record_ = kind == ReplaceKind::record;
  target_ = record_ ? resolve_links(target) : target;
  if (record_ && !check_target())
    return false;
  std::string dir = dir_of(target_);
  // A file without a name until it is whole: a run killed or interrupted before then leaves
  // nothing behind.
  fd_ = Fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  anonymous_ = static_cast<bool>(fd_);
  for (int attempt = 0; !fd_ && attempt < 100; ++attempt) {
    std::string temp = companion_name(target_, random_suffix());
    fd_ = Fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_)
      temp_ = temp;
    else if (errno != EEXIST)
      return fail(ReplaceFault::create);
  }
  if (!fd_)
    return fail(ReplaceFault::create);
  // A replaced file keeps its permissions.
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    ::fchmod(fd_.get(), st.st_mode & 07777);
  return true;
}

bool ReplaceTxn::link_into_place() {
  if (!anonymous_)
    return true;
  std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = companion_name(target_, random_suffix());
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        ::linkat(fd_.get(), "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0) {
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST)
      return false;
  }
  return false;
}

bool ReplaceTxn::commit(LockedRecord *held) {
  if (!fd_) {
    errno = EINVAL;
    return fail(ReplaceFault::create);
  }
  LockedRecord own;
  if (record_ && held == nullptr) {
    if (!own.open(target_, O_RDONLY) && !(own.fault() == RecordFault::open && errno == ENOENT)) {
      lock_fault_ = own.fault();
      lock_note_ = own.note_path();
      return fail(ReplaceFault::lock);
    }
    held = own.fd() >= 0 ? &own : nullptr;
  }
  struct stat st {};
  if (held != nullptr && ::fstat(held->fd(), &st) == 0 && st.st_nlink > 1) {
    errno = EMLINK;
    return fail(ReplaceFault::hard_links);
  }
  if (!link_into_place())
    return fail(ReplaceFault::create);
  if (!fd_.close())
    return fail(ReplaceFault::create);
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    return fail(ReplaceFault::rename);
  temp_.clear();
  if (held != nullptr)
    held->release();
  return true;
}

namespace {

std::string record_words(RecordFault fault, const std::string &note) {
  switch (fault) {
  case RecordFault::none:
    break;
  case RecordFault::open:
    return open_refusal(errno);
  case RecordFault::not_regular:
    return errno == EISDIR ? "is a folder" : "is not a regular file";
  case RecordFault::lock:
    return "cannot be locked (" + reason() + ")";
  case RecordFault::note_foreign:
    return "has " + note + " beside it, which is not its rollback note; left alone";
  case RecordFault::note_mismatch:
    return "was changed since an add was interrupted, so its rollback note " + note +
           " no longer fits; left alone";
  case RecordFault::recover:
    return "cannot be restored after an interrupted add (" + reason() + ")";
  }
  return {};
}

} // namespace

std::string refusal(const LockedRecord &record) {
  return record_words(record.fault(), record.note_path());
}

std::string refusal(const ReplaceTxn &txn) {
  switch (txn.fault()) {
  case ReplaceFault::none:
    break;
  case ReplaceFault::create:
    return "cannot be created (" + reason() + ")";
  case ReplaceFault::unwritable:
  case ReplaceFault::rename:
    return "cannot be replaced (" + reason() + ")";
  case ReplaceFault::not_regular:
    return errno == EISDIR ? "is a folder, not replaced" : "is not a regular file, not replaced";
  case ReplaceFault::hard_links:
    return "has more than one name (hard links), not replaced";
  case ReplaceFault::lock:
    return record_words(txn.lock_fault(), txn.lock_note());
  }
  return {};
}

std::string spool_dir_for(const std::string &record) {
  return dir_of(resolve_links(record));
}

} // namespace host
