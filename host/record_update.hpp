// Safe updates of record files: a failed, killed, concurrent or power-cut run never leaves a
// record file other than before the run or with the whole change. Everything here belongs to
// the file itself, not to the name it was reached by, so that every name of one file
// (symlinks and hard links alike) meets the same lock, and nothing is kept beside the file.
//
//  - LockedRecord: the record file open, with a lock held on the file itself (flock; on
//    Windows LockFileEx on one byte far beyond any data, so that reads are never blocked),
//    after looking again under the lock that the name still leads to that file.
//  - AppendTxn: the record is its own journal. Its counters are the commit: an add cuts off
//    what no counter covers (what a cut add left), appends its entry there, makes it durable,
//    and only then writes the new counters in one write and makes them durable. A kill or a
//    power cut at any point leaves the old record (with bytes behind it that no counter
//    covers, which the next add cuts) or the new one.
//  - ReplaceTxn: a new file is written whole by host::NewFile and renamed over the record
//    under its lock; a symlink keeps pointing where it did, and its target is what gets
//    replaced.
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

// Why taking a record file failed. errno holds the system's reason where there is one.
enum class RecordFault {
  none,
  open,        // the file cannot be opened (errno)
  not_regular, // a folder, device or FIFO stands under the name
  lock,        // flock failed (errno)
};

class LockedRecord {
public:
  LockedRecord() = default;
  LockedRecord(const LockedRecord &) = delete;
  LockedRecord &operator=(const LockedRecord &) = delete;

  // Opens path (following symlinks) with the access mode in flags, takes an exclusive lock on
  // the file itself, and opens again when a run that held the lock renamed a new file over the
  // name meanwhile. false when a step fails; fault() tells which, errno the system's reason.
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
  // The file's path with its symlinks resolved.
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
  RecordFault fault_ = RecordFault::none;
};

// What an add does to a record file: its counted entries end at counted_end, where the entry
// goes; the counters at head_offset go from old_head to new_head (both empty for a map record,
// which counts nothing) once the entry is durable.
struct AppendPlan {
  std::uint64_t counted_end = 0;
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

  // Cuts off what lies behind the counted entries and leaves the descriptor's position at
  // counted_end, where the caller writes the entry. The record must stay open and locked
  // until commit or abort.
  bool begin(const LockedRecord &record, const AppendPlan &plan);
  // The entry is written: make it durable, write the counters in one write, make them
  // durable. On failure the add is undone.
  bool commit();
  // Cuts the file back to the counted entries. The counters are the old ones until commit
  // writes them, so nothing else needs putting back.
  bool abort();

private:
  int fd_ = -1;
  AppendPlan plan_;
  bool active_ = false;
  bool counted_ = false; // the new counters have been written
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

private:
  bool fail(ReplaceFault fault);
  bool failed_file();

  NewFile file_;
  std::string target_;
  bool record_ = true;
  ReplaceFault fault_ = ReplaceFault::none;
  RecordFault lock_fault_ = RecordFault::none;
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
// Earlier builds kept a rollback note beside a record during an add
// (VELMORAK-DEVICE-INODE.rollback, in hex). Nothing applies one now: a kill under those builds
// left the same uncounted bytes that an add cuts today. Where one stands, it is reported and
// left alone.
enum class NoteFinding {
  none, // nothing under the note's name
  old,  // something stands under the name of this file's note
};
// Looks only; changes nothing.
NoteFinding inspect_note(const std::string &record, int fd);

// Where the rollback note of the file with this identity stood, in the folder of real_path.
std::string note_path_for(const std::string &real_path, const FileId &id);
#ifndef _WIN32
std::string note_path_for(const std::string &real_path, const struct stat &st);
#endif

} // namespace host
