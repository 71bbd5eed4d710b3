// Safe updates of record files: a failed, killed or concurrent run never leaves a record file
// other than before the run or with the whole change. Everything here belongs to the file
// itself, not to the name it was reached by, so that every name of one file (symlinks and hard
// links alike) meets the same lock and the same rollback note.
//
//  - LockedRecord: the record file open, with a lock held on the file itself (flock; on
//    Windows LockFileEx on one byte far beyond any data, so that reads are never blocked), after
//    looking again under the lock that the name still leads to that file, and after undoing what a
//    killed add left half done.
//  - AppendTxn: an add appends its entry first and rewrites the head's counters last; a
//    rollback note beside the file says which file it belongs to (device, inode), its old
//    length and head bytes and what the add may leave, so that a failure cuts the file back and
//    a killed run is undone by the next run. A note that does not belong to the file as it
//    stands is reported and left alone.
//  - ReplaceTxn: a new file is built beside the target and renamed over it only once it is
//    whole; a symlink keeps pointing where it did, and its target is what gets replaced.
#pragma once

#include "fd.hpp"
#include "new_file.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

// Largest head part that a rollback note keeps.
inline constexpr std::size_t kMaxNoteHead = 64;

// Why taking a record file failed. errno holds the system's reason where there is one.
enum class RecordFault {
  none,
  open,          // the file cannot be opened (errno)
  not_regular,   // a folder, device or FIFO stands under the name
  lock,          // flock failed (errno)
  note_foreign,  // something that is not this file's note stands where its note goes
  note_mismatch, // a note of ours that the file no longer matches (the file was changed)
  recover,       // the note fits but the file cannot be put back (errno)
};

class LockedRecord {
public:
  LockedRecord() = default;
  LockedRecord(const LockedRecord &) = delete;
  LockedRecord &operator=(const LockedRecord &) = delete;

  // Opens path (following symlinks) with the access mode in flags, takes an exclusive lock on
  // the file itself, and opens again when a run that held the lock renamed a new file over the
  // name meanwhile. Then undoes a half-done add that a killed run left, as its note says.
  // false when a step fails; fault() tells which, errno the system's reason.
  bool open(const std::string &path, int flags);
  // Lets go of the file itself while the lock stays, so that a new file can be renamed over
  // it: on Windows no file can be while a handle on it is open. Nothing on POSIX.
  void before_replace() {
#ifdef _WIN32
    fd_.reset();
#endif
  }
  // Gives up the lock and the descriptor.
  void release() {
    fd_.reset();
    guard_.reset();
  }

  int fd() const {
    return fd_.get();
  }
  Fd &handle() {
    return fd_;
  }
  RecordFault fault() const {
    return fault_;
  }
  const FileId &identity() const {
    return id_;
  }
  // The rollback note of this file, and the file's path with its symlinks resolved.
  const std::string &note_path() const {
    return note_;
  }
  const std::string &real_path() const {
    return real_;
  }

private:
  bool take(const std::string &path, int flags);
  bool fail(RecordFault fault);

  Fd fd_;
  // Held with the lock where the lock alone cannot keep other runs away while a new file is
  // renamed over the name (Windows: a named mutex of the file's identity, as no file can be
  // replaced while a handle on it is open). Empty on POSIX systems.
  std::shared_ptr<void> guard_;
  FileId id_;
  std::string real_;
  std::string note_;
  RecordFault fault_ = RecordFault::none;
};

// What an add is about to do to a record file: it grows from old_size to new_size, and the
// head bytes at head_offset go from old_head to new_head (same length, may be empty).
struct AppendPlan {
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  std::uint32_t head_offset = 0;
  std::vector<std::uint8_t> old_head;
  std::vector<std::uint8_t> new_head;
};

class AppendTxn {
public:
  AppendTxn() = default;
  AppendTxn(const AppendTxn &) = delete;
  AppendTxn &operator=(const AppendTxn &) = delete;
  ~AppendTxn() {
    if (active_)
      abort();
  }

  // Writes the rollback note for the plan. The record must stay open and locked until commit
  // or abort.
  bool begin(const LockedRecord &record, const AppendPlan &plan);
  // The entry and the new head are written: drop the note. On failure the add is undone.
  bool commit();
  // Cuts the file back to its old length and restores the head bytes (writing nothing where
  // nothing changed), then drops the note. false when the file could not be put back; the
  // note is then kept for the next run.
  bool abort();

private:
  bool drop_note();

  int fd_ = -1;
  std::string note_;
  FileId note_id_;
  AppendPlan plan_;
  bool active_ = false;
};

enum class ReplaceFault {
  none,
  create,      // the new file cannot be made (errno)
  unwritable,  // the existing record may not be written by this user (errno)
  not_regular, // the existing record is not a regular file
  hard_links,  // the existing record has more than one name
  owner,       // the existing record's owner or group cannot be kept (errno)
  input,       // the existing record is one of the run's inputs
  lock,        // the existing record cannot be locked or restored (lock_fault())
  rename,      // the new file cannot be put in place (errno)
};

// A record is reached through its symlinks, checked and locked before it is replaced; a
// scratch file (a temporary of the tools' own) is replaced as the name stands.
enum class ReplaceKind { record, scratch };

// A record file written whole and put in place by host::NewFile, under the record's lock.
class ReplaceTxn {
public:
  ReplaceTxn() = default;
  ReplaceTxn(const ReplaceTxn &) = delete;
  ReplaceTxn &operator=(const ReplaceTxn &) = delete;

  // Checks that the target (its symlinks resolved) may be replaced, then creates a fresh file
  // in its folder, open for reading and writing. false with fault() and errno set. A record
  // that is one of inputs is refused.
  bool begin(const std::string &target, ReplaceKind kind = ReplaceKind::record,
             std::vector<FileId> inputs = {});
  int fd() const { return file_.fd(); }
  // Makes the new file durable and renames it over the target, under the target's lock: the
  // lock the caller holds on it, or one taken here when held is null. Once the new file
  // stands under the name, the held record is released: it is the old file.
  bool commit(LockedRecord *held = nullptr);
  ReplaceFault fault() const { return fault_; }
  RecordFault lock_fault() const { return lock_fault_; }
  // The note path of the target, when taking its lock failed over its note.
  const std::string &lock_note() const { return lock_note_; }

private:
  bool fail(ReplaceFault fault);
  bool failed_file();

  NewFile file_;
  std::string target_;
  bool record_ = true;
  ReplaceFault fault_ = ReplaceFault::none;
  RecordFault lock_fault_ = RecordFault::none;
  std::string lock_note_;
};

// Why a record file could not be taken or replaced, in the words that follow its name in a
// failure line ("file not found", "cannot be locked (reason)", ...). Call right after the
// failure: the system's reason is taken from errno.
std::string refusal(const LockedRecord &record);
std::string refusal(const ReplaceTxn &txn);

// Where inputs that must be spooled go: the folder of the record file they are added to.
std::string spool_dir_for(const std::string &record);

// The folder part of a path, "." when it has none.
std::string dir_of(const std::string &path);
// The path with the symlinks of its last component followed to the file they lead to (which
// need not exist).
std::string resolve_links(const std::string &path);
// A name beside base for a companion file: base + suffix when that fits the folder's name
// length limit, else base cut short with a hash of the whole name in front of the suffix.
std::string companion_name(const std::string &base, const std::string &suffix);
// What stands where the rollback note of the record open as fd would be.
enum class NoteFinding {
  none,       // no note: no add was cut short
  undo,       // a note of this file that the next run of a record tool applies
  mismatch,   // a note of this file, but the file changed since: it is reported, not applied
  foreign,    // something that is not a note of this file: reported and left alone
  unreadable, // it cannot be read
};
// Looks only; changes nothing.
NoteFinding inspect_note(const std::string &record, int fd);

// Where the rollback note of the file with this identity goes, in the folder of real_path.
std::string note_path_for(const std::string &real_path, const FileId &id);
#ifndef _WIN32
std::string note_path_for(const std::string &real_path, const struct stat &st);
#endif

} // namespace host
