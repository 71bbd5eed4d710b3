// One way to write a file, used by every program that writes one whole (a new record, a
// record rewritten, every rectool output):
//  1. the name is judged by the rules below, before anything is written;
//  2. the file is written beside it without a name (on Windows under a temporary name, marked
//     so that the system removes it when the run ends before it is placed);
//  3. it is made durable (fdatasync; FlushFileBuffers) before it gets any name;
//  4. the name is judged again; the file is linked straight to a free name, or named under its
//     proof name (see Folder::proof_name) and renamed over the file that stands there;
//  5. the folder is made durable.
// A failure or a kill leaves the earlier file whole, and a power cut the earlier file or the
// new one. A proof name that a kill leaves between steps 4's two calls is removed by the next
// run that writes into the folder, which can tell it for its own.
#pragma once

#include "fd.hpp"
#include "folder.hpp"

#include <string>
#include <vector>

namespace host {

struct NewFileRules {
  // The name's symlinks are followed and the file they lead to replaced, as an editor saving
  // over it does; else whatever stands under the name is judged, a link itself replaced.
  bool follow_links = true;
  // A file that stands under the name may be replaced; else the name must be free.
  bool replace = true;
  // A standing file with a second name (a hard link) is refused: the names would part.
  bool one_name = true;
  // A standing file that this user may not write is refused.
  bool writable = true;
  // The new file takes the standing file's owner, group and permissions; where this user
  // cannot give them, the name is refused before anything is written.
  bool keep_owner = true;
  // Only a regular file (or a link, where links are not followed) may be replaced; else a
  // device, pipe or socket standing under the name is replaced too, never opened.
  bool only_regular = true;
  // The files that are this run's inputs: never replaced.
  std::vector<FileId> inputs;
};

enum class NewFileFault {
  none,
  create,      // the file cannot be made or written (error())
  taken,       // rules.replace is off and the name is taken (a dangling link counts)
  folder,      // a folder stands under the name
  not_regular, // a device, pipe or socket stands under the name
  input,       // the standing file is an input of this run
  hard_links,  // the standing file has more than one name
  unwritable,  // the standing file may not be written by this user (error())
  owner,       // the standing file's owner or group cannot be given to the new file (error())
  loop,        // the name's links lead round in a loop
  changed,     // the name's links lead elsewhere than when the file was started
  place,       // the file cannot be put under the name (error())
};

class NewFile {
public:
  NewFile() = default;
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  ~NewFile() { discard(); }

  // Starts the file for the path (its folder opened here).
  bool open(const std::string &target, NewFileRules rules);
  // Starts the file for a name in a folder held open by the caller, for as long as this lives.
  bool open_in(const Folder &folder, const std::string &name, NewFileRules rules);
  int fd() const { return fd_.get(); }
  // The file is written: make it durable and judge the name again.
  bool seal();
  // Puts the sealed file under its name and makes the folder durable.
  bool place();
  bool commit() { return seal() && place(); }
  // Drops the file: nothing of it stays.
  void discard();

  NewFileFault fault() const { return fault_; }
  // errno of the failure, where the fault has one.
  int error() const { return error_; }
  // A file stood under the name when it was last judged.
  bool standing() const { return standing_; }
  // The name the file goes to, with the symlinks followed where the rules follow them.
  const std::string &resolved() const { return resolved_; }

private:
  bool start();
  bool judge();
  bool fail(NewFileFault fault);
  bool name_it();

  NewFileRules rules_;
  std::string target_; // open: the path as given, to look again at its links
  std::string resolved_;
  Folder own_dir_;
  const Folder *dir_ = nullptr;
  std::string name_;
  Fd fd_;
  bool anonymous_ = false;
  bool sealed_ = false;
  bool linked_ = false; // named straight under name_, nothing left to rename
  std::string temp_;    // its temporary name in dir_, once it has one
  Fd hold_;             // see hold_while_named
  bool standing_ = false;
  NameLook stood_;
  NewFileFault fault_ = NewFileFault::none;
  int error_ = 0;
};

} // namespace host
