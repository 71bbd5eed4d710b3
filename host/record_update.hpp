// Safe updates of record files: a failed, killed or concurrent run never leaves a record file
// other than before the run or with the whole change.
//
//  - RecordLock: one run at a time per record file, by flock on "<record>.lock".
//  - AppendTxn: an add appends its entry first and rewrites the head's counters last; a rollback
//    note "<record>.rollback" (old length, old head bytes) lives beside the file meanwhile, so
//    that a failure cuts the file back and a killed run is undone by the next run.
//  - ReplaceTxn: a new file is built under a unique name beside the target and renamed over it
//    only once it is whole.
#pragma once

#include "fd.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Exclusive lock for the life of the object. Blocks until no other run holds it. The lock file
// is a stable path that no rename replaces; it is removed again on release.
class RecordLock {
public:
  enum class Step { lock, recover };

  RecordLock() = default;
  RecordLock(const RecordLock &) = delete;
  RecordLock &operator=(const RecordLock &) = delete;
  ~RecordLock() { release(); }

  // Takes the lock, then undoes what a killed run left half done (recover_record), so that
  // whoever holds the lock finds the file whole. false with errno set when a step fails;
  // failed_step() tells which.
  bool acquire(const std::string &record);
  Step failed_step() const { return failed_; }
  void release();

private:
  bool lock(const std::string &record);

  Fd fd_;
  std::string path_;
  Step failed_ = Step::lock;
};

std::string lock_path(const std::string &record);
std::string rollback_path(const std::string &record);

// Undoes what a run that was killed during an add left behind, as its rollback note says.
// RecordLock::acquire calls it with the lock held, before the file is read. false with errno set
// when a note exists but cannot be applied; the note is then kept for the next run.
bool recover_record(const std::string &record);

// Largest head part that a rollback note keeps.
inline constexpr std::size_t kMaxNoteHead = 64;

class AppendTxn {
public:
  AppendTxn() = default;
  AppendTxn(const AppendTxn &) = delete;
  AppendTxn &operator=(const AppendTxn &) = delete;
  ~AppendTxn() {
    if (active_)
      abort();
  }

  // Saves the file's length and its head bytes [head_offset, head_offset + head.size()) in the
  // rollback note. fd stays owned by the caller and must stay open until commit or abort.
  bool begin(int fd, const std::string &record, std::uint64_t old_size, std::uint32_t head_offset,
             const std::vector<std::uint8_t> &head);
  // The entry and the new head are written: drop the note. On failure the add is undone.
  bool commit();
  // Cuts the file back to its old length, restores the head bytes and drops the note.
  bool abort();

private:
  int fd_ = -1;
  std::string record_;
  std::uint64_t old_size_ = 0;
  std::uint32_t head_offset_ = 0;
  std::vector<std::uint8_t> head_;
  bool active_ = false;
};

class ReplaceTxn {
public:
  ReplaceTxn() = default;
  ReplaceTxn(const ReplaceTxn &) = delete;
  ReplaceTxn &operator=(const ReplaceTxn &) = delete;
  ~ReplaceTxn();

  // Creates a fresh file under a unique name in the target's folder, open for reading and
  // writing. false with errno set.
  bool begin(const std::string &target);
  int fd() const { return fd_.get(); }
  // Closes the new file (checked) and renames it over the target.
  bool commit();

private:
  Fd fd_;
  std::string target_;
  std::string temp_;
};

// The folder part of a path, "." when it has none.
std::string dir_of(const std::string &path);

} // namespace host
