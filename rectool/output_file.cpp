#include "output_file.hpp"

#include "failure.hpp"

#include "host/record_update.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace rectool {

namespace {

// The temporary name that stands in a folder at this moment, for the signal handler: a run
// has at most one file under way.
volatile std::sig_atomic_t g_temp_dir = -1;
char g_temp_name[64];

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

void remember_temporary(int dir, const std::string &name) {
  g_temp_dir = -1;
  std::snprintf(g_temp_name, sizeof g_temp_name, "%s", name.c_str());
  g_temp_dir = dir;
}

void forget_temporary() {
  g_temp_dir = -1;
}

// Hidden, of one length whatever the target's name, and never a name extract makes.
std::string temporary_name() {
  static std::mt19937_64 rng{std::random_device{}()};
  char name[sizeof g_temp_name];
  std::snprintf(name, sizeof name, ".rectool-%012llx.part",
                static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
  return name;
}

constexpr int kNameAttempts = 100;

std::string base_of(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

FileId file_id(const struct stat &st) {
  return {st.st_dev, st.st_ino};
}

std::vector<FileId> file_ids(const std::vector<int> &fds) {
  std::vector<FileId> ids;
  for (int fd : fds) {
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0)
      ids.push_back(file_id(st));
  }
  return ids;
}

bool OutputFile::open(const std::string &target, std::vector<FileId> inputs) {
  discard();
  placing_ = Placing::through_links;
  shown_ = target;
  target_ = target;
  inputs_ = std::move(inputs);
  resolved_ = host::resolve_links(target);
  name_ = base_of(resolved_);
  if (name_.empty() || name_ == "." || name_ == "..") {
    errno = EISDIR;
    return cannot_write();
  }
  own_dir_ = host::Fd(
      ::open(host::dir_of(resolved_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!own_dir_)
    return cannot_write();
  dir_ = own_dir_.get();
  return start();
}

bool OutputFile::open_in(const OutputFolder &folder, const std::string &name, bool force,
                         std::vector<FileId> inputs) {
  discard();
  placing_ = force ? Placing::in_folder_replacing : Placing::in_folder_new;
  shown_ = folder.name_of(name);
  own_dir_.reset();
  dir_ = folder.fd();
  name_ = name;
  inputs_ = std::move(inputs);
  return start();
}

bool OutputFile::start() {
  unplaced_ = Unplaced::none;
  failed_ = false;
  filled_ = 0;
  if (!judge_standing())
    return false;
  remove_temporary_on_signals();
  // A file without a name until it is whole, so that a kill while it is written leaves nothing.
  fd_ = host::Fd(::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  anonymous_ = static_cast<bool>(fd_);
  for (int attempt = 0; !fd_ && attempt < kNameAttempts; ++attempt) {
    std::string temp = temporary_name();
    fd_ = host::Fd(
        ::openat(dir_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd_) {
      temp_ = temp;
      remember_temporary(dir_, temp_);
    } else if (errno != EEXIST) {
      return cannot_write();
    }
  }
  if (!fd_)
    return cannot_write();
  if (placing_ == Placing::through_links && standing_)
    ::fchmod(fd_.get(), standing_mode_ & 07777);
  return true;
}

// What stands under the name now, by the rules of the placing; true when the file may go there.
bool OutputFile::judge_standing() {
  standing_ = false;
  if (placing_ == Placing::through_links && host::resolve_links(target_) != resolved_)
    return refuse(Unplaced::refused,
                  "was changed while it was written (its links lead elsewhere); not replaced");
  struct stat st {};
  if (::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || cannot_write();
  if (placing_ == Placing::in_folder_new)
    return refuse(Unplaced::taken, "exists; not replaced without --force");
  if (S_ISLNK(st.st_mode)) {
    if (placing_ == Placing::in_folder_replacing) {
      standing_ = true;
      return true;
    }
    // Links were followed as far as the system follows them: this one leads round in a loop.
    errno = ELOOP;
    return cannot_write();
  }
  if (S_ISDIR(st.st_mode))
    return refuse(Unplaced::refused, "is a folder; not replaced");
  if (!S_ISREG(st.st_mode))
    return refuse(Unplaced::refused, "is not a regular file; not replaced");
  for (const FileId &input : inputs_)
    if (input.dev == st.st_dev && input.ino == st.st_ino)
      return refuse(Unplaced::refused, "is an input of this run; not replaced");
  if (placing_ == Placing::through_links) {
    if (st.st_nlink > 1)
      return refuse(Unplaced::refused, "has more than one name (hard links); not replaced");
    if (::faccessat(dir_, name_.c_str(), W_OK, AT_EACCESS) != 0)
      return refuse(Unplaced::refused, "cannot be replaced (" + errno_text() + ")");
  }
  standing_ = true;
  standing_mode_ = st.st_mode;
  return true;
}

bool OutputFile::refuse(Unplaced how, const std::string &text) {
  report_note(shown_, text);
  discard();
  unplaced_ = how;
  return false;
}

bool OutputFile::cannot_write() {
  std::string text = "cannot be written (" + errno_text() + ")";
  if (standing_)
    text += ", left as it was";
  failed_ = true;
  return refuse(Unplaced::failed, text);
}

bool OutputFile::flush() {
  if (failed_ || !fd_)
    return false;
  if (filled_ > 0 && !host::write_all(fd_.get(), buffer_.data(), filled_))
    return cannot_write();
  filled_ = 0;
  return true;
}

bool OutputFile::write(const void *data, std::size_t n) {
  const auto *p = static_cast<const std::uint8_t *>(data);
  while (n > 0) {
    if (filled_ == buffer_.size() && !flush())
      return false;
    std::size_t take = std::min(n, buffer_.size() - filled_);
    std::memcpy(buffer_.data() + filled_, p, take);
    filled_ += take;
    p += take;
    n -= take;
  }
  return !failed_;
}

// The whole file gets its temporary name, so that it can be renamed into place.
bool OutputFile::name_the_file() {
  if (!anonymous_)
    return true;
  std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = temporary_name();
    remember_temporary(dir_, temp);
    if (::linkat(AT_FDCWD, proc.c_str(), dir_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        ::linkat(fd_.get(), "", dir_, temp.c_str(), AT_EMPTY_PATH) == 0) {
      temp_ = temp;
      return true;
    }
    forget_temporary();
    if (errno != EEXIST)
      return false;
  }
  return false;
}

bool OutputFile::place() {
  if (placing_ != Placing::in_folder_new) {
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0)
      return cannot_write();
    forget_temporary();
    temp_.clear();
    return true;
  }
  // A link, unlike a rename, fails where the name was taken meanwhile.
  if (::linkat(dir_, temp_.c_str(), dir_, name_.c_str(), 0) == 0)
    return true;
  if (errno == EEXIST)
    return refuse(Unplaced::taken, "exists; not replaced without --force");
  return cannot_write();
}

bool OutputFile::commit() {
  if (!flush())
    return false;
  if (!name_the_file() || !fd_.close())
    return cannot_write();
  if (!judge_standing() || !place())
    return false;
  // After a link the temporary name still stands; after a rename it is gone.
  discard();
  return true;
}

void OutputFile::discard() {
  fd_.reset();
  if (!temp_.empty()) {
    ::unlinkat(dir_, temp_.c_str(), 0);
    forget_temporary();
    temp_.clear();
  }
}

} // namespace rectool
