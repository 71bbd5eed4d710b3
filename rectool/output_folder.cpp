#include "output_folder.hpp"

#include "failure.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <random>

namespace rectool {

namespace {

// The temporary file being written, for the signal handler.
volatile std::sig_atomic_t g_temp_dir = -1;
char g_temp_name[64];

void remove_temporary(int sig) {
  if (g_temp_dir >= 0)
    ::unlinkat(g_temp_dir, g_temp_name, 0);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::string temporary_name() {
  static std::mt19937_64 rng{std::random_device{}()};
  char name[sizeof g_temp_name];
  std::snprintf(name, sizeof name, ".rectool-%012llx.part",
                static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
  return name;
}

void forget_temporary() {
  g_temp_dir = -1;
}

void remember_temporary(int dir, const std::string &name) {
  g_temp_dir = -1;
  std::snprintf(g_temp_name, sizeof g_temp_name, "%s", name.c_str());
  g_temp_dir = dir;
}

} // namespace

bool OutputFolder::open(const std::string &path) {
  path_ = path;
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    report_note(path, "cannot be made (" + errno_text() + ")");
    return false;
  }
  fd_ = host::Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_) {
    report_note(path, "cannot be opened as a folder (" + errno_text() + ")");
    return false;
  }
  return true;
}

bool name_taken(const OutputFolder &folder, const std::string &name) {
  struct stat st {};
  return ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool NewFile::begin(const OutputFolder &folder, const std::string &name) {
  discard();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name();
    host::Fd fd(::openat(folder.fd(), temp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd) {
      dir_ = folder.fd();
      name_ = name;
      temp_ = temp;
      fd_ = std::move(fd);
      used_ = 0;
      remember_temporary(dir_, temp_);
      return true;
    }
    if (errno != EEXIST)
      return false;
  }
  return false;
}

bool NewFile::flush() {
  if (used_ == 0)
    return true;
  bool ok = host::write_all(fd_.get(), buffer_.data(), used_);
  used_ = 0;
  return ok;
}

bool NewFile::write(const std::uint8_t *bytes, std::size_t n) {
  while (n > 0) {
    if (used_ == buffer_.size() && !flush())
      return false;
    std::size_t take = std::min(n, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes, take);
    used_ += take;
    bytes += take;
    n -= take;
  }
  return true;
}

Placed NewFile::place(bool force, const struct stat &record) {
  if (!flush() || !fd_.close()) {
    int saved = errno;
    discard();
    errno = saved;
    return Placed::failed;
  }
  struct stat there {};
  if (::fstatat(dir_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      there.st_dev == record.st_dev && there.st_ino == record.st_ino) {
    discard();
    errno = ELOOP;
    return Placed::failed;
  }
  int rc = force ? ::renameat(dir_, temp_.c_str(), dir_, name_.c_str())
                 : ::linkat(dir_, temp_.c_str(), dir_, name_.c_str(), 0);
  int saved = errno;
  if (rc == 0 && force) {
    forget_temporary();
    temp_.clear();
  }
  discard();
  errno = saved;
  if (rc == 0)
    return Placed::written;
  return errno == EEXIST ? Placed::exists : Placed::failed;
}

void NewFile::discard() {
  if (temp_.empty())
    return;
  fd_.reset();
  ::unlinkat(dir_, temp_.c_str(), 0);
  forget_temporary();
  temp_.clear();
}

void remove_temporary_on_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    std::signal(sig, remove_temporary);
}

} // namespace rectool
