// The compressing add's temporary file, which stays in the current folder between runs.
#pragma once

#include "fd.hpp"
#include "record_update.hpp"

#include <cstdint>
#include <vector>

namespace host {

// The running user, as the files' owners are told (0 on Windows).
unsigned current_user();

// The temporary file being written, overwritten in place where that is safe: the file at the
// name is opened without following links and used only when it is a regular file with one
// link, of the running user, and none of the run's inputs. Anything else standing at the name
// (a planted link, a second name of another file, another user's file, a device, the picture
// being added) is replaced by a fresh file renamed into place, never written through; where
// the folder refuses that (another user's file in a sticky folder), nothing is written. Either way
// the file is locked for the life of the descriptor that finish() hands back, so that two
// compressing adds in one folder take turns and neither reads the other's data.
class ScratchFile {
public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;
  // A file left unfinished holds what this run wrote and nothing of the last run's data.
  ~ScratchFile();

  // false with errno set when no file can be written at the name. inputs: the files the run
  // reads, which are never written into.
  bool open(const char *name, const std::vector<FileId> &inputs = {});
  int fd() const { return replace_ ? replace_txn_.fd() : fd_.get(); }
  // The data is written: cut the file to `length` bytes (or rename the fresh one into place)
  // and give a descriptor that reads it from its start and holds the lock. Empty on failure.
  Fd finish(std::uint64_t length);

private:
  bool open_in_place(const char *name);
  // The file may be written in place: of this user, and not one of the inputs.
  bool may_overwrite(const FileId &id, unsigned owner) const;

  Fd fd_;
  ReplaceTxn replace_txn_;
  bool replace_ = false;
  std::vector<FileId> inputs_;
};

} // namespace host
