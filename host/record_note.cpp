// The parts of safe record updates that are the same on every platform: the rollback note,
// what it takes to apply one, companion names and the failure words. The locking, naming
// and renaming are in host/posix/ and host/win32/.
#include "host/record_note.hpp"

#include "formats/le.hpp"
#include "host/path.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>

namespace host {

using formats::get_u32;
using formats::get_u64;
using formats::put_u32;
using formats::put_u64;

namespace {

constexpr std::array<std::uint8_t, 4> kNoteMagic = {'V', 'R', 'B', '2'};

// 32-bit FNV-1a. Its value is stored in notes and in shortened names, so a change here would make
// existing ones unrecognisable.
std::uint32_t fnv1a(const std::uint8_t *p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

} // namespace

// digits is a minimum, padded with zeros: 0x1a2 gives "1a2" for 1 and "000001a2" for 8. The buffer
// has room for the 16 digits of a 64-bit value.
std::string hex(unsigned long long value, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, value);
  return buf;
}

// The generator is seeded once per process and then runs on, so later calls draw new values. The
// mask keeps 48 bits, which is what twelve hex digits hold.
std::string random_suffix() {
  static std::mt19937_64 rng{std::random_device{}()};
  return ".new-" + hex(rng() & 0xFFFFFFFFFFFFull, 12);
}

// Lays out the fixed fields, old head, new head, tail and a closing check: a 16-byte head and a
// 64-byte tail make 48 + 32 + 64 + 4 = 148 bytes. Both heads must be equally long, because the
// buffer is sized and the length stored from old_head alone.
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
  // The check covers what stands before it, lengths included, so a note cut short or altered in
  // writing is told from a whole one.
  std::size_t body = out.size() - 4;
  put_u32(&out[body], fnv1a(out.data(), body));
  return out;
}

// note holds usable values only when this returns true: the last test comes after the fields have
// been filled.
bool decode_note(const std::uint8_t *p, std::size_t n, Note &note) {
  if (n < kNoteFixed + 4 || !std::equal(kNoteMagic.begin(), kNoteMagic.end(), p))
    return false;
  std::uint32_t head = get_u32(p + 40);
  std::uint32_t tail = get_u32(p + 44);
  // The limits are tested before the sum, since 2 * head is worked out in 32 bits and a huge
  // length could wrap round to a fitting size.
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
  // With old_size 1000 and a tail of 64 this is 936. A tail longer than the old file would wrap
  // below zero; the return line refuses such a note.
  note.tail_start = note.plan.old_size - tail;
  return note.plan.old_size <= note.plan.new_size && tail <= note.plan.old_size;
}

// False when the add has no head to change, or when the head reaches past the old end, as in a
// file that was empty before. Cutting to the old length is then enough to undo the add.
bool head_in_old_file(const AppendPlan &plan) {
  return !plan.old_head.empty() && plan.head_offset + plan.old_head.size() <= plan.old_size;
}

// The tail starts behind the head, because the add rewrites the head and the comparison would then
// fail. With a 16-byte head at 0, an old size of 40 gives bytes 16 to 39, and 1000 gives the last
// 64.
bool read_tail(int fd, const AppendPlan &plan, std::vector<std::uint8_t> &tail) {
  std::uint64_t start = plan.old_size > kMaxNoteTail ? plan.old_size - kMaxNoteTail : 0;
  if (head_in_old_file(plan))
    start = std::max<std::uint64_t>(start, plan.head_offset + plan.old_head.size());
  tail.resize(plan.old_size - start);
  return pread_exact(fd, tail.data(), tail.size(), start);
}

State file_state(int fd, const Note &note, std::vector<std::uint8_t> &head_now) {
  FileId id;
  long long length = file_size(fd);
  if (!file_id(fd, id) || length < 0)
    return State::unreadable;
  const AppendPlan &plan = note.plan;
  auto size = static_cast<std::uint64_t>(length);
  // An add may have been cut at any length between the two sizes: with 1000 and 1200, 1100 goes on
  // to the next test, while 999 or 1201 cannot come from this add.
  if (id.volume != note.dev || id.index != note.ino || size < plan.old_size || size > plan.new_size)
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
    // The head must be wholly old or wholly new; a mixture counts as differs and is left alone.
    if (head_now != plan.old_head && head_now != plan.new_head)
      return State::differs;
  } else {
    // No head lies in the old file, so the old one is reported and restore finds nothing to write.
    head_now = plan.old_head;
  }
  return State::matches;
}

// head_now must be the head as it stands in the file. Steps already done are skipped, so a restore
// that was itself cut short can be run again: a file back at its old length but with the new head
// still matches the note.
bool restore(int fd, const AppendPlan &plan, const std::vector<std::uint8_t> &head_now) {
  long long size = file_size(fd);
  if (size < 0)
    return false;
  if (static_cast<std::uint64_t>(size) > plan.old_size && !truncate_file(fd, plan.old_size))
    return false;
  if (head_in_old_file(plan) && head_now != plan.old_head)
    return pwrite_all(fd, plan.old_head.data(), plan.old_head.size(), plan.head_offset);
  return true;
}

std::string base_of(const std::string &path) {
  return name_of(path);
}

std::string dir_of(const std::string &path) {
  return folder_of(path);
}

// Gives base + suffix where the folder takes that name, and otherwise cuts the name and adds a
// hash of the whole of it, so that long names with the same beginning stay apart.
std::string companion_name(const std::string &base, const std::string &suffix) {
  std::string name = base_of(base);
  auto limit = static_cast<std::size_t>(name_limit(dir_of(base)));
  if (name.size() + suffix.size() <= limit)
    return base + suffix;
  std::string hash =
      "~" + hex(fnv1a(reinterpret_cast<const std::uint8_t *>(name.data()), name.size()), 8);
  // With a limit of 255, a 17-byte suffix and the 9-byte hash, 229 bytes of the name are kept. At
  // least one is kept even where the limit leaves no room.
  std::size_t keep = limit > suffix.size() + hash.size() ? limit - suffix.size() - hash.size() : 1;
  return base.substr(0, base.size() - name.size()) + name.substr(0, keep) + hash + suffix;
}

// The name comes from the file's identity, so a record reached by different names in its folder
// has one note: volume 0x801 and index 0x2a give VELMORAK-801-2a.rollback. Links must be resolved
// first, or the note is sought beside the link.
std::string note_path_for(const std::string &real_path, const FileId &id) {
  return join_path(dir_of(real_path),
                   "VELMORAK-" + hex(id.volume, 1) + "-" + hex(id.index, 1) + ".rollback");
}

// Only looks: it tells whether the note would be applied, by the same file_state test that open
// uses, and leaves file and note as they are.
NoteFinding inspect_note(const std::string &record, int fd) {
  FileId id;
  if (!file_id(fd, id))
    return NoteFinding::unreadable;
  Note decoded;
  FileId note_id;
  NoteFinding found = read_note(note_path_for(resolve_links(record), id), id, decoded, note_id);
  if (found != NoteFinding::undo)
    return found;
  std::vector<std::uint8_t> head_now;
  switch (file_state(fd, decoded, head_now)) {
  case State::matches:
    return NoteFinding::undo;
  case State::differs:
    return NoteFinding::mismatch;
  case State::unreadable:
    break;
  }
  return NoteFinding::unreadable;
}

// Takes the file (the platform's part), then undoes what a killed add left half done, as its
// note says, where the note fits the file as it stands.
bool LockedRecord::open(const std::string &path, int flags) {
  fault_ = RecordFault::none;
  if (!take(path, flags))
    return false;
  Note decoded;
  FileId note_id;
  switch (read_note(note_, id_, decoded, note_id)) {
  case NoteFinding::none:
    return true;
  case NoteFinding::foreign:
    return fail(RecordFault::note_foreign);
  case NoteFinding::unreadable:
    return fail(RecordFault::recover);
  case NoteFinding::undo:
  // A mismatch goes on as well, because file_state below has the last word on whether the note
  // fits.
  case NoteFinding::mismatch:
    break;
  }

  // A reading run puts the file back through a descriptor of its own that may write.
  Fd writer;
  int fd = fd_.get();
  if ((flags & O_ACCMODE) == O_RDONLY) {
    writer = open_existing(real_, O_RDWR);
    FileId wid;
    if (!writer || !file_id(writer.get(), wid))
      return fail(RecordFault::recover);
    if (!(wid == id_)) {
      errno = EIO; // the name leads to another file now than the one locked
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
  // The note goes last. While it stands, a later open can finish the work if a step before it
  // fails or the run is killed.
  if (!restore(fd, decoded.plan, head_now) || !writer.close() || !unlink_if_ours(note_, note_id))
    return fail(RecordFault::recover);
  return true;
}

bool AppendTxn::drop_note() {
  return unlink_if_ours(note_, note_id_);
}

// Removing the note is what makes the add final, since a note left behind would have the next open
// undo it. If it cannot be removed, the add is taken back and the errno of that failure is kept.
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

// Works once: active_ is cleared first, so a second call, or one after a commit, returns true and
// touches nothing. errno is left as the caller had it, even when the result is false.
bool AppendTxn::abort() {
  if (!active_)
    return true;
  int saved = errno;
  active_ = false;
  std::vector<std::uint8_t> head_now(plan_.old_head.size());
  // The head is read afresh because the add may have stopped before or after writing the new one,
  // and restore writes only where it differs.
  bool ok = !head_in_old_file(plan_) ||
            pread_exact(fd_, head_now.data(), head_now.size(), plan_.head_offset);
  // Keep the note when the file could not be put back, so the next run tries again.
  ok = ok && restore(fd_, plan_, head_now) && drop_note();
  errno = saved;
  return ok;
}

namespace {

// Several of these texts are made from errno, so ask for them before another call can change it.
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

// Reads errno as record_words does. For a lock fault the words are those of the record's own
// fault, kept in the transaction.
std::string refusal(const ReplaceTxn &txn) {
  switch (txn.fault()) {
  case ReplaceFault::none:
    break;
  case ReplaceFault::create:
    // The new file is made in the record's folder: a refusal there is the folder's.
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return "not written, its folder cannot be written (" + reason() + ")";
    return "cannot be created (" + reason() + ")";
  case ReplaceFault::unwritable:
  case ReplaceFault::rename:
    return "cannot be replaced (" + reason() + ")";
  case ReplaceFault::not_regular:
    return errno == EISDIR ? "is a folder, not replaced" : "is not a regular file, not replaced";
  case ReplaceFault::hard_links:
    return "has more than one name (hard links), not replaced";
  case ReplaceFault::owner:
    return "cannot keep its owner and group (" + reason() + "), not replaced";
  case ReplaceFault::input:
    return "is an input of this run, not replaced";
  case ReplaceFault::lock:
    return record_words(txn.lock_fault(), txn.lock_note());
  }
  return {};
}

// Links are followed first, so the folder is that of the file itself: a link /a/rec to /data/rec
// gives /data.
std::string spool_dir_for(const std::string &record) {
  return dir_of(resolve_links(record));
}

} // namespace host
