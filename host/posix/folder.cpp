/*
 * Works on the names in one folder through a descriptor held open on it, so that looking,
 * creating, linking, renaming and removing keep to the same folder even if its path is renamed
 * meanwhile. A new file starts without a name or under a temporary one, and is then linked or
 * renamed into place; sync makes that change durable. One temporary name at a time is registered
 * in globals for the signal handler, while names left by a killed run are recognised by the inode
 * and birth time written in them.
 */
#include "host/folder.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// The temporary name that stands in a folder at this moment, for the signal handler.
volatile std::sig_atomic_t g_temp_dir = -1;
// Holds the longest Linux file name, 255 bytes, and its terminator.
char g_temp_name[256];

// Uses only calls that are allowed inside a signal handler. Once the name is removed, the default
// action is restored and the signal raised again, so the process still ends by that signal and its
// parent sees so.
void remove_temporary(int sig) {
  if (g_temp_dir >= 0)
    ::unlinkat(g_temp_dir, g_temp_name, 0);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void remove_temporary_on_signals() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  // SIGPIPE is ignored from the start of a run (host/process.hpp): a closed pipe fails a
  // write, and the run removes the file on its way out.
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    std::signal(sig, remove_temporary);
}

long long nanoseconds(const struct timespec &t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

FileState state_from(const struct stat &st) {
  FileState state;
  state.kind = S_ISREG(st.st_mode)   ? FileState::Kind::regular
               : S_ISDIR(st.st_mode) ? FileState::Kind::folder
                                     : FileState::Kind::other;
  state.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.modified_ns = nanoseconds(st.st_mtim);
  state.changed_ns = nanoseconds(st.st_ctim);
  return state;
}

} // namespace

bool device_by_name(const std::string &) {
  return false;
}

bool make_folder(const std::string &path) {
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool Folder::open(const std::string &path, bool follow) {
  path_ = path;
  fd_ = Fd(::open(path.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW)));
  return static_cast<bool>(fd_);
}

// A name that does not exist is a successful look that leaves out at its defaults; false means
// that the look itself failed. A symlink is reported as a link and not followed.
bool Folder::look(const std::string &name, NameLook &out) const {
  out = NameLook{};
  struct stat st {};
  if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  out.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  out.links = static_cast<unsigned>(st.st_nlink);
  out.mode = st.st_mode & 07777;
  out.owner = static_cast<unsigned>(st.st_uid);
  out.group = static_cast<unsigned>(st.st_gid);
  if (S_ISLNK(st.st_mode))
    out.kind = NameLook::Kind::link;
  else if (S_ISDIR(st.st_mode))
    out.kind = NameLook::Kind::folder;
  else if (!S_ISREG(st.st_mode))
    out.kind = NameLook::Kind::other;
  else {
    out.kind = NameLook::Kind::regular;
    // Asked with the effective user's rights, which are the ones a real open would use; the errno
    // is kept as the reason for a refusal.
    if (::faccessat(fd_.get(), name.c_str(), W_OK, AT_EACCESS) != 0)
      out.write_error = errno;
  }
  return true;
}

// O_EXCL is left out on purpose: with O_TMPFILE it would forbid linking the file to a name later,
// which give_name does.
Fd Folder::create_unnamed() const {
  return Fd(::openat(fd_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
}

Fd Folder::create_temporary(const std::string &name) const {
  return Fd(
      ::openat(fd_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

bool Folder::end_writing(Fd &fd) const {
  return fd.close();
}

bool Folder::place_temporary(Fd &, const std::string &from, const std::string &to,
                             bool replace) const {
  return replace ? rename_over(from, to) : rename_if_free(from, to);
}

// Linking through /proc needs no special privilege, so it is tried first; the second form serves
// where /proc is not usable, but may need a capability. A taken name ends the attempt at once,
// with EEXIST left in errno.
bool Folder::give_name(int fd, const std::string &name) const {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), fd_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  if (errno == EEXIST)
    return false;
  return ::linkat(fd, "", fd_.get(), name.c_str(), AT_EMPTY_PATH) == 0;
}

bool Folder::rename_over(const std::string &from, const std::string &to) const {
  return ::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) == 0;
}

// A link, unlike a rename, fails where the name was taken meanwhile.
bool Folder::rename_if_free(const std::string &from, const std::string &to) const {
  // Between the two calls the file has both names, so at no moment is it without one.
  if (::linkat(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) != 0)
    return false;
  ::unlinkat(fd_.get(), from.c_str(), 0);
  return true;
}

bool Folder::remove(const std::string &name) const {
  return ::unlinkat(fd_.get(), name.c_str(), 0) == 0;
}

bool Folder::sync() const {
  int rc;
  do {
    rc = ::fsync(fd_.get());
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

namespace {

constexpr const char *kProofPrefix = ".velmorak-";
constexpr const char *kProofSuffix = ".part";

// The inode number and birth time that a proof name says, as it says them.
std::string proof_of(const struct statx &st) {
  // Both numbers are padded to 16 hex digits, so inode 255 reads 00000000000000ff. The whole name
  // takes 10 + 16 + 1 + 16 + 5 = 48 characters, well within the buffer.
  char name[80];
  std::snprintf(name, sizeof name, "%s%016llx-%016llx%s", kProofPrefix,
                static_cast<unsigned long long>(st.stx_ino),
                static_cast<unsigned long long>(st.stx_btime.tv_sec) * 1'000'000'000ULL +
                    st.stx_btime.tv_nsec,
                kProofSuffix);
  return name;
}

// The call can succeed on a file system that keeps no birth time, so the mask is checked before
// stx_btime is used.
bool birth_of(int dir, const char *name, int flags, struct statx &st) {
  return ::statx(dir, name, flags | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) ==
             0 &&
         (st.stx_mask & STATX_BTIME) != 0;
}

} // namespace

// Empty when the birth time cannot be had, as no name could then be proved later.
std::string Folder::proof_name(int fd) const {
  struct statx st {};
  return birth_of(fd, "", AT_EMPTY_PATH, st) ? proof_of(st) : std::string();
}

// A leftover is opened and locked before it is judged: a run still writing one holds its lock
// until the file is in place, so nothing of a live run is ever removed.
void Folder::clear_leftovers() const {
  // A descriptor of its own, because fdopendir takes it over and closedir closes it; handing over
  // fd_ would close the folder itself.
  int dup = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = dup < 0 ? nullptr : ::fdopendir(dup);
  if (dir == nullptr) {
    if (dup >= 0)
      ::close(dup);
    return;
  }
  std::string prefix = kProofPrefix;
  while (const struct dirent *entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0)
      continue;
    Fd file(::openat(fd_.get(), name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct statx held {};
    struct statx now {};
    // A file is removed only if it can be locked, is a regular file of this user with a single
    // name, and carries the name its own inode and birth time give; a copy or a renamed file fails
    // that last test. The name is then looked up again, in case it has come to lead to another
    // file since the open.
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
        !birth_of(file.get(), "", AT_EMPTY_PATH, held) || !S_ISREG(held.stx_mode) ||
        held.stx_uid != ::geteuid() || held.stx_nlink != 1 || proof_of(held) != name ||
        !birth_of(fd_.get(), name.c_str(), 0, now) || now.stx_ino != held.stx_ino)
      continue;
    ::unlinkat(fd_.get(), name.c_str(), 0);
  }
  ::closedir(dir);
}

// A flock belongs to the open file, which a duplicate shares, so the lock outlasts the closing of
// fd and ends when the last duplicate is closed. An empty Fd means the lock was not had.
Fd hold_while_named(int fd) {
  Fd held(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (held && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
    held.reset();
  return held;
}

void set_permissions(int fd, unsigned mode) {
  ::fchmod(fd, static_cast<mode_t>(mode & 07777));
}

bool set_owner(int fd, unsigned owner, unsigned group) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return false;
  if (st.st_uid == owner && st.st_gid == group)
    return true;
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

// The descriptor is cleared first and set last, so a signal in between never finds a half-written
// name. The folder must stay open until forget_on_interrupt, as the handler uses its descriptor. A
// second call replaces the name registered before.
void remove_on_interrupt(const Folder &folder, const std::string &name) {
  remove_temporary_on_signals();
  g_temp_dir = -1;
  std::snprintf(g_temp_name, sizeof g_temp_name, "%s", name.c_str());
  g_temp_dir = folder.fd();
}

void forget_on_interrupt() {
  g_temp_dir = -1;
}

bool state_of(int fd, FileState &state) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return false;
  state = state_from(st);
  return true;
}

// Follows symlinks, unlike Folder::look, so the state is that of the file a link leads to.
bool state_at(const std::string &path, FileState &state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return false;
  state = state_from(st);
  return true;
}

} // namespace host
