#include "host/new_file.hpp"

#include "host/record_update.hpp"

#include <cerrno>
#include <cstdio>
#include <random>

namespace host {

namespace {

constexpr int kNameAttempts = 100;

// Where no proof name can be had: hidden, of one length, and never a name extract makes.
std::string random_temporary_name() {
  static std::mt19937_64 rng{std::random_device{}()};
  char name[64];
  std::snprintf(name, sizeof name, ".velmorak-%012llx.part",
                static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
  return name;
}

} // namespace

bool NewFile::fail(NewFileFault fault) {
  int saved = errno;
  discard();
  fault_ = fault;
  error_ = saved;
  errno = saved;
  return false;
}

bool NewFile::open(const std::string &target, NewFileRules rules) {
  discard();
  fault_ = NewFileFault::none;
  error_ = 0;
  standing_ = false;
  rules_ = std::move(rules);
  target_ = target;
  resolved_ = rules_.follow_links ? resolve_links(target) : target;
  std::string dir;
  split_path(resolved_, dir, name_);
  if (name_.empty() || name_ == "." || name_ == "..") {
    errno = EISDIR;
    return fail(NewFileFault::folder);
  }
  // "\\.\NUL" has no folder to make a file in: it is a device, as /dev/null is.
  if (rules_.only_regular && device_by_name(resolved_)) {
    errno = EINVAL;
    return fail(NewFileFault::not_regular);
  }
  if (!own_dir_.open(dir))
    return fail(NewFileFault::create);
  own_dir_.clear_leftovers();
  dir_ = &own_dir_;
  return start();
}

bool NewFile::open_in(const Folder &folder, const std::string &name, NewFileRules rules) {
  discard();
  fault_ = NewFileFault::none;
  error_ = 0;
  standing_ = false;
  rules_ = std::move(rules);
  rules_.follow_links = false;
  own_dir_ = Folder();
  dir_ = &folder;
  name_ = name;
  target_ = resolved_ = join_path(folder.path(), name);
  return start();
}

bool NewFile::start() {
  fault_ = NewFileFault::none;
  error_ = 0;
  sealed_ = linked_ = false;
  if (!judge())
    return false;
  fd_ = dir_->create_unnamed();
  anonymous_ = static_cast<bool>(fd_);
  for (int attempt = 0; !fd_ && attempt < kNameAttempts; ++attempt) {
    std::string temp = random_temporary_name();
    fd_ = dir_->create_temporary(temp);
    if (fd_) {
      temp_ = temp;
      remove_on_interrupt(*dir_, temp_);
    } else if (errno != EEXIST) {
      return fail(NewFileFault::create);
    }
  }
  if (!fd_)
    return fail(NewFileFault::create);
  hold_ = hold_while_named(fd_.get());
  if (standing_ && rules_.keep_owner) {
    if (!set_owner(fd_.get(), stood_.owner, stood_.group))
      return fail(NewFileFault::owner);
    set_permissions(fd_.get(), stood_.mode);
  }
  return true;
}

// What stands under the name now, by the rules; true when the file may go there.
bool NewFile::judge() {
  standing_ = false;
  if (rules_.follow_links && resolve_links(target_) != resolved_)
    return fail(NewFileFault::changed);
  NameLook st;
  if (!dir_->look(name_, st))
    return fail(NewFileFault::create);
  if (st.kind == NameLook::Kind::none)
    return true;
  if (!rules_.replace) {
    errno = EEXIST;
    return fail(NewFileFault::taken);
  }
  if (st.kind == NameLook::Kind::link) {
    if (!rules_.follow_links) {
      standing_ = true;
      stood_ = st;
      return true;
    }
    // Links were followed as far as the system follows them: this one leads round in a loop.
    errno = ELOOP;
    return fail(NewFileFault::loop);
  }
  if (st.kind == NameLook::Kind::folder) {
    errno = EISDIR;
    return fail(NewFileFault::folder);
  }
  if (st.kind != NameLook::Kind::regular && rules_.only_regular) {
    errno = EINVAL;
    return fail(NewFileFault::not_regular);
  }
  for (const FileId &input : rules_.inputs)
    if (input == st.id)
      return fail(NewFileFault::input);
  if (rules_.one_name && st.links > 1) {
    errno = EMLINK;
    return fail(NewFileFault::hard_links);
  }
  if (rules_.writable && st.write_error != 0) {
    errno = st.write_error;
    return fail(NewFileFault::unwritable);
  }
  standing_ = true;
  stood_ = st;
  return true;
}

// Linked straight to a free name, where the system can; else under its proof name (or a
// random one), to be renamed into place.
bool NewFile::name_it() {
  if (!anonymous_)
    return true;
  if (!standing_) {
    if (dir_->give_name(fd_.get(), name_)) {
      linked_ = true;
      return true;
    }
    if (errno != EEXIST)
      return fail(NewFileFault::place);
    if (!rules_.replace)
      return fail(NewFileFault::taken);
  }
  std::string proof = dir_->proof_name(fd_.get());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = proof.empty() ? random_temporary_name() : proof;
    remove_on_interrupt(*dir_, temp);
    if (dir_->give_name(fd_.get(), temp)) {
      temp_ = temp;
      return true;
    }
    forget_on_interrupt();
    if (errno != EEXIST || !proof.empty())
      break;
  }
  return fail(NewFileFault::place);
}

bool NewFile::seal() {
  if (!fd_) {
    errno = EBADF;
    return fail(NewFileFault::create);
  }
  if (!sync_data(fd_.get()))
    return fail(NewFileFault::create);
  if (!judge() || !name_it())
    return false;
  sealed_ = true;
  return true;
}

bool NewFile::place() {
  if (!sealed_) {
    errno = EBADF;
    return fail(NewFileFault::place);
  }
  if (!linked_) {
    if (!dir_->end_writing(fd_))
      return fail(NewFileFault::create);
    if (!dir_->place_temporary(fd_, temp_, name_, rules_.replace))
      return fail(errno == EEXIST && !rules_.replace ? NewFileFault::taken : NewFileFault::place);
    forget_on_interrupt();
    temp_.clear();
  } else if (!fd_.close()) {
    // Its data is on the disk already: a failing close says nothing more, but the name stays.
    linked_ = false;
    return fail(NewFileFault::create);
  }
  hold_.reset();
  linked_ = false;
  sealed_ = false;
  if (!dir_->sync())
    return fail(NewFileFault::place);
  return true;
}

void NewFile::discard() {
  fd_.reset();
  if (!temp_.empty() && dir_ != nullptr) {
    dir_->remove(temp_);
    forget_on_interrupt();
  }
  temp_.clear();
  hold_.reset();
  sealed_ = linked_ = false;
}

} // namespace host
