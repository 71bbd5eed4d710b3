#include "record_update.hpp"

#include "le.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <random>

namespace host {

namespace {

constexpr std::array<std::uint8_t, 4> kNoteMagic = {'V', 'R', 'B', 'K'};
// magic, old size, head offset, head length
constexpr std::size_t kNoteFixed = 4 + 8 + 4 + 4;

std::uint32_t fnv1a(const std::uint8_t *p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

struct Note {
  std::uint64_t old_size = 0;
  std::uint32_t head_offset = 0;
  std::vector<std::uint8_t> head;
};

std::vector<std::uint8_t> encode_note(const Note &note) {
  std::vector<std::uint8_t> out(kNoteFixed + note.head.size() + 4);
  std::copy(kNoteMagic.begin(), kNoteMagic.end(), out.begin());
  put_u64(&out[4], note.old_size);
  put_u32(&out[12], note.head_offset);
  put_u32(&out[16], static_cast<std::uint32_t>(note.head.size()));
  std::copy(note.head.begin(), note.head.end(), out.begin() + kNoteFixed);
  std::size_t body = kNoteFixed + note.head.size();
  put_u32(&out[body], fnv1a(out.data(), body));
  return out;
}

bool decode_note(const std::uint8_t *p, std::size_t n, Note &note) {
  if (n < kNoteFixed + 4 || !std::equal(kNoteMagic.begin(), kNoteMagic.end(), p))
    return false;
  std::uint32_t head_len = get_u32(p + 16);
  if (head_len > kMaxNoteHead || n != kNoteFixed + head_len + 4)
    return false;
  if (get_u32(p + kNoteFixed + head_len) != fnv1a(p, kNoteFixed + head_len))
    return false;
  note.old_size = get_u64(p + 4);
  note.head_offset = get_u32(p + 12);
  note.head.assign(p + kNoteFixed, p + kNoteFixed + head_len);
  return true;
}

// Writes bytes to a fresh file at path, replacing whatever stood there without following it.
bool write_fresh(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return false;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd)
    return false;
  if (!write_all(fd.get(), bytes.data(), bytes.size())) {
    int saved = errno;
    fd.reset();
    ::unlink(path.c_str());
    errno = saved;
    return false;
  }
  return fd.close();
}

// Puts the file back to the state a note describes.
bool restore(int fd, const Note &note) {
  long long size = file_size(fd);
  if (size < 0)
    return false;
  if (static_cast<std::uint64_t>(size) > note.old_size &&
      ::ftruncate(fd, static_cast<off_t>(note.old_size)) != 0)
    return false;
  if (!note.head.empty() && note.head_offset + note.head.size() <= note.old_size)
    return pwrite_all(fd, note.head.data(), note.head.size(), note.head_offset);
  return true;
}

} // namespace

std::string lock_path(const std::string &record) {
  return record + ".lock";
}
std::string rollback_path(const std::string &record) {
  return record + ".rollback";
}

std::string dir_of(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

bool RecordLock::acquire(const std::string &record) {
  if (!lock(record)) {
    failed_ = Step::lock;
    return false;
  }
  if (!recover_record(record)) {
    int saved = errno;
    release();
    errno = saved;
    failed_ = Step::recover;
    return false;
  }
  return true;
}

bool RecordLock::lock(const std::string &record) {
  release();
  std::string path = lock_path(record);
  for (;;) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
      return false;
    int rc;
    do {
      rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
      return false;
    // The holder before us removes the lock file as it lets go; a lock on a removed file
    // guards nothing, so take the one that stands at the path now.
    struct stat held {
    }, now{};
    if (::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &now) == 0 &&
        held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
      fd_ = std::move(fd);
      path_ = path;
      return true;
    }
  }
}

void RecordLock::release() {
  if (!fd_)
    return;
  ::unlink(path_.c_str());
  fd_.reset();
  path_.clear();
}

bool recover_record(const std::string &record) {
  std::string note_path = rollback_path(record);
  Fd note_fd(::open(note_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!note_fd)
    return errno == ENOENT;
  std::array<std::uint8_t, kNoteFixed + kMaxNoteHead + 8> buf{};
  long long got = read_full(note_fd.get(), buf.data(), buf.size());
  note_fd.reset();
  if (got < 0)
    return false;
  Note note;
  // A note is renamed into place only once it is whole, so one that does not decode was never
  // ours to act on.
  if (decode_note(buf.data(), static_cast<std::size_t>(got), note)) {
    Fd rec(::open(record.c_str(), O_RDWR | O_CLOEXEC));
    if (!rec && errno != ENOENT)
      return false;
    if (rec && (!restore(rec.get(), note) || !rec.close()))
      return false;
  }
  return ::unlink(note_path.c_str()) == 0 || errno == ENOENT;
}

bool AppendTxn::begin(int fd, const std::string &record, std::uint64_t old_size,
                      std::uint32_t head_offset, const std::vector<std::uint8_t> &head) {
  if (head.size() > kMaxNoteHead) {
    errno = EINVAL;
    return false;
  }
  Note note{old_size, head_offset, head};
  std::string note_path = rollback_path(record);
  std::string fresh = note_path + ".new";
  if (!write_fresh(fresh, encode_note(note)))
    return false;
  if (::rename(fresh.c_str(), note_path.c_str()) != 0) {
    int saved = errno;
    ::unlink(fresh.c_str());
    errno = saved;
    return false;
  }
  fd_ = fd;
  record_ = record;
  old_size_ = old_size;
  head_offset_ = head_offset;
  head_ = head;
  active_ = true;
  return true;
}

bool AppendTxn::commit() {
  if (!active_)
    return false;
  if (::unlink(rollback_path(record_).c_str()) != 0 && errno != ENOENT) {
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
  Note note{old_size_, head_offset_, head_};
  bool ok = restore(fd_, note);
  // Keep the note when the file could not be put back, so the next run tries again.
  if (ok)
    ok = ::unlink(rollback_path(record_).c_str()) == 0 || errno == ENOENT;
  active_ = false;
  errno = saved;
  return ok;
}

ReplaceTxn::~ReplaceTxn() {
  if (!temp_.empty()) {
    fd_.reset();
    ::unlink(temp_.c_str());
  }
}

bool ReplaceTxn::begin(const std::string &target) {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string dir = dir_of(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%012llx",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    std::string temp = target + ".new-" + suffix;
    Fd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) {
      // A replaced file keeps its permissions.
      struct stat st {};
      if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd.get(), st.st_mode & 07777);
      fd_ = std::move(fd);
      target_ = target;
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST)
      return false;
  }
  return false;
}

bool ReplaceTxn::commit() {
  if (temp_.empty()) {
    errno = EINVAL;
    return false;
  }
  if (!fd_.close())
    return false;
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    return false;
  temp_.clear();
  return true;
}

} // namespace host
