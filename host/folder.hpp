// Files made and named inside one folder: what stands under a name, a new file with no name
// (or a hidden temporary one) that is named only once it is whole, and the renames that put it
// in place. On POSIX the folder is held open, so that every name is looked at and made in the
// folder that was opened even when its path changes meanwhile; on Windows it is kept as its
// path, and links are met as the files they lead to.
#pragma once

#include "fd.hpp"
#include "path.hpp"

#include <string>

namespace host {

// What stands under a name, looked at without following a link.
struct NameLook {
  enum class Kind { none, link, folder, regular, other };
  Kind kind = Kind::none;
  FileId id;
  unsigned links = 0; // how many names the file has (hard links)
  unsigned mode = 0;  // its permission bits (0 on Windows)
  unsigned owner = 0; // its user and group (0 on Windows)
  unsigned group = 0;
  int write_error = 0; // why this user may not write the regular file (errno), else 0
};

// Makes the folder when it is missing; false with errno when it cannot be made. A device
// under the path counts as something that stands there: Folder::open then refuses it.
bool make_folder(const std::string &path);

// True where the system takes the path for a device by its name alone, whatever folder the
// path names (on Windows NUL, CON, "\\.\NUL", "C:\x\NUL"), so that there is no folder to
// look in. POSIX has no such names: its devices are files in folders, met by looking.
bool device_by_name(const std::string &path);

class Folder {
public:
  Folder() = default;
  Folder(Folder &&) = default;
  Folder &operator=(Folder &&) = default;

  // Opens an existing folder; false with errno. Where follow is false, a symlink under the
  // path is refused (ELOOP) rather than followed (on POSIX; Windows meets links as what they
  // lead to).
  bool open(const std::string &path, bool follow = true);
  const std::string &path() const { return path_; }

  // Looks at what stands under name; false with errno when it cannot be looked at (a missing
  // name is Kind::none, not a failure).
  bool look(const std::string &name, NameLook &out) const;
  // A new file with no name, open for reading and writing; an empty Fd where the file system
  // (or the platform) cannot make one.
  Fd create_unnamed() const;
  // A new temporary file under name, which must not stand yet (errno EEXIST when it does); a
  // link there is never followed. On Windows the file goes away by itself when it is closed or
  // the run ends, a killed run included, until keep_temporary takes that back.
  Fd create_temporary(const std::string &name) const;
  // The temporary file is written: on POSIX it is closed (a failed close is a failed write);
  // on Windows it stays open, as closing it would remove it.
  bool end_writing(Fd &fd) const;
  // Renames the temporary file from to to, over a file that stands there when replace, else
  // only where to is free (errno EEXIST). On Windows fd is the file still open: it is renamed
  // through its handle, made to stay only for that moment, and closed once it is in place.
  bool place_temporary(Fd &fd, const std::string &from, const std::string &to, bool replace) const;
  // Gives the unnamed file open as fd the name (errno EEXIST when it stands).
  bool give_name(int fd, const std::string &name) const;
  // Renames from to to, replacing a file that stands there (a link is itself replaced).
  bool rename_over(const std::string &from, const std::string &to) const;
  // Renames from to to only when to is free, else false with errno EEXIST; from is gone
  // after a success.
  bool rename_if_free(const std::string &from, const std::string &to) const;
  // Removes the name; false with errno.
  bool remove(const std::string &name) const;
  // Waits until the names made and renamed in the folder are on the disk (nothing on Windows,
  // where a folder cannot be flushed by a program); false with errno.
  bool sync() const;

  // The temporary name of the unnamed file open as fd: it says the file's own inode number
  // and birth time, which no other file can match, so that a run that finds it left by a kill
  // can prove the file its own and remove it. Empty where the system cannot tell a birth time.
  std::string proof_name(int fd) const;
  // Removes the files under proof names that prove themselves: a regular file of this user
  // with one name, whose inode number and birth time are those its name says. Anything else
  // is left alone.
  void clear_leftovers() const;

  // POSIX: the folder open as a descriptor (-1 on Windows).
  int fd() const { return fd_.get(); }

private:
  Fd fd_;
  std::string path_;
};

// A hold on the unnamed file open as fd, kept while it stands under its proof name, that tells
// clear_leftovers of another run that the file is still being written. Empty on Windows.
Fd hold_while_named(int fd);

// Gives the file the permission bits (nothing on Windows).
void set_permissions(int fd, unsigned mode);
// Gives the file the owner and group where they differ from its own; false with errno where
// this user may not (true, doing nothing, on Windows).
bool set_owner(int fd, unsigned owner, unsigned group);

// While a temporary file stands under name in folder, the interrupt (Ctrl-C; on POSIX also
// SIGTERM and SIGHUP) removes it before the run ends. One name at a time; forget
// when it is gone or named.
void remove_on_interrupt(const Folder &folder, const std::string &name);
void forget_on_interrupt();

// What a file is and what it was when looked at, to tell later whether anything changed it.
struct FileState {
  enum class Kind { regular, folder, other };
  Kind kind = Kind::other;
  FileId id;
  std::uint64_t size = 0;
  long long modified_ns = 0; // last change of its data
  long long changed_ns = 0;  // last change of its data or its attributes
  bool operator==(const FileState &) const = default;
};
// Of an open file, and of the file at path (links followed); false with errno.
bool state_of(int fd, FileState &state);
bool state_at(const std::string &path, FileState &state);

} // namespace host
