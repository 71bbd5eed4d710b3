#include "output_file.hpp"

#include "failure.hpp"

#include "host/process.hpp"
#include "host/record_update.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <random>

namespace rectool {

namespace {

// Hidden, of one length whatever the target's name, and never a name extract makes.
std::string temporary_name() {
  static std::mt19937_64 rng{std::random_device{}()};
  char name[64];
  std::snprintf(name, sizeof name, ".rectool-%012llx.part",
                static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
  return name;
}

constexpr int kNameAttempts = 100;

} // namespace

std::vector<FileId> file_ids(const std::vector<int> &fds) {
  std::vector<FileId> ids;
  for (int fd : fds) {
    FileId id;
    if (fd >= 0 && host::file_id(fd, id))
      ids.push_back(id);
  }
  return ids;
}

bool OutputFile::open(const std::string &target, std::vector<FileId> inputs) {
  discard();
  to_stdout_ = false;
  placing_ = Placing::through_links;
  shown_ = target;
  target_ = target;
  inputs_ = std::move(inputs);
  resolved_ = host::resolve_links(target);
  std::string dir;
  host::split_path(resolved_, dir, name_);
  if (name_.empty() || name_ == "." || name_ == "..") {
    errno = EISDIR;
    return cannot_write();
  }
  if (!own_dir_.open(dir))
    return cannot_write();
  dir_ = &own_dir_;
  return start();
}

bool OutputFile::open_stdout() {
  discard();
  shown_ = "standard output";
  to_stdout_ = true;
  failed_ = false;
  filled_ = 0;
  if (host::is_terminal(stdout))
    return refuse(Unplaced::refused, "is a terminal; give -o FILE, or - into a pipe");
  std::fflush(stdout);
  fd_ = host::duplicate(1);
  if (!fd_)
    return cannot_write();
  return true;
}

bool OutputFile::open_in(const OutputFolder &folder, const std::string &name, bool force,
                         std::vector<FileId> inputs) {
  discard();
  to_stdout_ = false;
  placing_ = force ? Placing::in_folder_replacing : Placing::in_folder_new;
  shown_ = folder.name_of(name);
  own_dir_ = host::Folder();
  dir_ = &folder.folder();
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
  // A file without a name until it is whole, so that a kill while it is written leaves nothing.
  fd_ = dir_->create_unnamed();
  anonymous_ = static_cast<bool>(fd_);
  for (int attempt = 0; !fd_ && attempt < kNameAttempts; ++attempt) {
    std::string temp = temporary_name();
    fd_ = dir_->create_temporary(temp);
    if (fd_) {
      temp_ = temp;
      host::remove_on_interrupt(*dir_, temp_);
    } else if (errno != EEXIST) {
      return cannot_write();
    }
  }
  if (!fd_)
    return cannot_write();
  if (placing_ == Placing::through_links && standing_)
    host::set_permissions(fd_.get(), standing_mode_);
  return true;
}

// What stands under the name now, by the rules of the placing; true when the file may go there.
bool OutputFile::judge_standing() {
  standing_ = false;
  if (placing_ == Placing::through_links && host::resolve_links(target_) != resolved_)
    return refuse(Unplaced::refused,
                  "was changed while it was written (its links lead elsewhere); not replaced");
  host::NameLook st;
  if (!dir_->look(name_, st))
    return cannot_write();
  if (st.kind == host::NameLook::Kind::none)
    return true;
  if (placing_ == Placing::in_folder_new)
    return refuse(Unplaced::taken, "exists; not replaced without --force");
  if (st.kind == host::NameLook::Kind::link) {
    if (placing_ == Placing::in_folder_replacing) {
      standing_ = true;
      return true;
    }
    // Links were followed as far as the system follows them: this one leads round in a loop.
    errno = ELOOP;
    return cannot_write();
  }
  if (st.kind == host::NameLook::Kind::folder)
    return refuse(Unplaced::refused, "is a folder; not replaced");
  if (st.kind != host::NameLook::Kind::regular)
    return refuse(Unplaced::refused, "is not a regular file; not replaced");
  for (const FileId &input : inputs_)
    if (input == st.id)
      return refuse(Unplaced::refused, "is an input of this run; not replaced");
  if (placing_ == Placing::through_links) {
    if (st.links > 1)
      return refuse(Unplaced::refused, "has more than one name (hard links); not replaced");
    if (st.write_error != 0) {
      errno = st.write_error;
      return refuse(Unplaced::refused, "cannot be replaced (" + errno_text() + ")");
    }
  }
  standing_ = true;
  standing_mode_ = st.mode;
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
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = temporary_name();
    host::remove_on_interrupt(*dir_, temp);
    if (dir_->give_name(fd_.get(), temp)) {
      temp_ = temp;
      return true;
    }
    host::forget_on_interrupt();
    if (errno != EEXIST)
      return false;
  }
  return false;
}

bool OutputFile::place() {
  bool placed = dir_->place_temporary(fd_, temp_, name_, placing_ != Placing::in_folder_new);
  if (placed) {
    host::forget_on_interrupt();
    temp_.clear();
    return true;
  }
  if (placing_ == Placing::in_folder_new && errno == EEXIST)
    return refuse(Unplaced::taken, "exists; not replaced without --force");
  return cannot_write();
}

bool OutputFile::commit() {
  if (!flush())
    return false;
  if (to_stdout_)
    return fd_.close() || cannot_write();
  if (!name_the_file() || !dir_->end_writing(fd_))
    return cannot_write();
  if (!judge_standing() || !place())
    return false;
  discard();
  return true;
}

void OutputFile::discard() {
  fd_.reset();
  if (!temp_.empty()) {
    dir_->remove(temp_);
    host::forget_on_interrupt();
    temp_.clear();
  }
}

} // namespace rectool
