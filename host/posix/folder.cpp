#include "host/folder.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// The temporary name that stands in a folder at this moment, for the signal handler.
volatile std::sig_atomic_t g_temp_dir = -1;
char g_temp_name[256];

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
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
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

bool make_folder(const std::string &path) {
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool Folder::open(const std::string &path) {
  path_ = path;
  fd_ = Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  return static_cast<bool>(fd_);
}

bool Folder::look(const std::string &name, NameLook &out) const {
  out = NameLook{};
  struct stat st {};
  if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  out.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  out.links = static_cast<unsigned>(st.st_nlink);
  out.mode = st.st_mode & 07777;
  if (S_ISLNK(st.st_mode))
    out.kind = NameLook::Kind::link;
  else if (S_ISDIR(st.st_mode))
    out.kind = NameLook::Kind::folder;
  else if (!S_ISREG(st.st_mode))
    out.kind = NameLook::Kind::other;
  else {
    out.kind = NameLook::Kind::regular;
    if (::faccessat(fd_.get(), name.c_str(), W_OK, AT_EACCESS) != 0)
      out.write_error = errno;
  }
  return true;
}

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
  if (::linkat(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) != 0)
    return false;
  ::unlinkat(fd_.get(), from.c_str(), 0);
  return true;
}

bool Folder::remove(const std::string &name) const {
  return ::unlinkat(fd_.get(), name.c_str(), 0) == 0;
}

void set_permissions(int fd, unsigned mode) {
  ::fchmod(fd, static_cast<mode_t>(mode & 07777));
}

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

bool state_at(const std::string &path, FileState &state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return false;
  state = state_from(st);
  return true;
}

} // namespace host
