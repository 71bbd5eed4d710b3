/*
 * Turns writes into a file that appears under its name only when commit succeeds, or into plain
 * output on a duplicate of standard output. The open functions drop whatever was held before and
 * go through started, which resets the state for the new output. write collects bytes in the
 * buffer, flush sends them to whichever descriptor fd() picks, and commit flushes before it places
 * or closes. Failures end in refuse, which prints the line, drops the output and returns false, so
 * its result can be returned directly.
 */
#include "output_file.hpp"

#include "failure.hpp"

#include "host/path.hpp"
#include "host/process.hpp"
#include "host/record_update.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>

namespace rectool {

namespace {

// The rule defaults serve a name the user typed. Both folder placings switch off the same four
// rules and differ only in replace, which is what --force decides.
host::NewFileRules rules_for(Placing placing, std::vector<FileId> inputs) {
  host::NewFileRules rules;
  rules.inputs = std::move(inputs);
  if (placing != Placing::through_links) {
    rules.follow_links = false;
    rules.one_name = false;
    rules.writable = false;
    rules.keep_owner = false;
    rules.replace = placing == Placing::in_folder_replacing;
  }
  return rules;
}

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
  shown_ = target;
  std::string dir, name;
  // Links are resolved before the split, so the checks below judge the name at the end of the
  // chain and not the one typed.
  host::split_path(host::resolve_links(target), dir, name);
  if (name.empty() || name == "." || name == "..") {
    // No system call has failed here, so errno is set by hand; cannot_write falls back to it when
    // file_ holds no error.
    errno = EISDIR;
    return cannot_write();
  }
  if (host::end_dropped_on_windows(name))
    return refuse(Unplaced::refused,
                  "ends in a blank or a dot, which Windows drops from a name; not written");
  return started(file_.open(target, rules_for(Placing::through_links, std::move(inputs))));
}

bool OutputFile::open_stdout() {
  discard();
  shown_ = "standard output";
  // Resets the state before the terminal check, because refuse records its reason in unplaced_ and
  // a later reset would wipe it.
  started(true);
  if (host::is_terminal(stdout))
    return refuse(Unplaced::refused, "is a terminal; give -o FILE, or - into a pipe");
  // Text still held by stdio has to go out first, or it would land behind or between the bytes
  // written straight to the descriptor.
  std::fflush(stdout);
  // A duplicate lets commit close its own descriptor and see a late error while descriptor 1 stays
  // open.
  stdout_ = host::duplicate(1);
  if (stdout_)
    return true;
  failed_ = true;
  return refuse(Unplaced::failed, "cannot be written (" + errno_text() + ")");
}

bool OutputFile::open_in(const OutputFolder &folder, const std::string &name, bool force,
                         std::vector<FileId> inputs) {
  discard();
  shown_ = folder.name_of(name);
  Placing placing = force ? Placing::in_folder_replacing : Placing::in_folder_new;
  return started(file_.open_in(folder.folder(), name, rules_for(placing, std::move(inputs))));
}

// The state is cleared before cannot_write runs, since that call sets unplaced_, and for some
// faults failed_, afresh.
bool OutputFile::started(bool ok) {
  unplaced_ = Unplaced::none;
  failed_ = false;
  filled_ = 0;
  return ok || cannot_write();
}

// The text arrives complete, so whatever discard does to errno or to file_ cannot change the line.
bool OutputFile::refuse(Unplaced how, const std::string &text) {
  report_note(shown_, text);
  discard();
  unplaced_ = how;
  return false;
}

// The line for a failure of the file itself, by what NewFile found.
bool OutputFile::cannot_write() {
  // The error NewFile kept goes first, since errno may have been changed by later calls.
  errno = file_.error() != 0 ? file_.error() : errno;
  switch (file_.fault()) {
  case host::NewFileFault::taken:
    return refuse(Unplaced::taken, "exists; not replaced without --force");
  case host::NewFileFault::changed:
    return refuse(Unplaced::refused,
                  "was changed while it was written (its links lead elsewhere); not replaced");
  case host::NewFileFault::folder:
    return refuse(Unplaced::refused, "is a folder; not replaced");
  case host::NewFileFault::not_regular:
    return refuse(Unplaced::refused, "is not a regular file; not replaced");
  case host::NewFileFault::input:
    return refuse(Unplaced::refused, "is an input of this run; not replaced");
  case host::NewFileFault::hard_links:
    return refuse(Unplaced::refused, "has more than one name (hard links); not replaced");
  case host::NewFileFault::unwritable:
    return refuse(Unplaced::refused, "cannot be replaced (" + errno_text() + ")");
  case host::NewFileFault::owner:
    return refuse(Unplaced::refused,
                  "cannot keep its owner and group (" + errno_text() + "); not replaced");
  // These faults are not about what stands under the name, so they leave the switch for the
  // general line, and only there is failed_ set.
  case host::NewFileFault::none:
  case host::NewFileFault::create:
  case host::NewFileFault::loop:
  case host::NewFileFault::place:
    break;
  }
  std::string text = "cannot be written (" + errno_text() + ")";
  // Asked before refuse, which discards file_.
  if (file_.standing())
    text += ", left as it was";
  failed_ = true;
  return refuse(Unplaced::failed, text);
}

bool OutputFile::flush() {
  // Once failed_ is set its line has been printed, so later calls give false without printing
  // again.
  if (failed_ || fd() < 0)
    return false;
  if (filled_ > 0 && !host::write_all(fd(), buffer_.data(), filled_)) {
    std::string text = "cannot be written (" + errno_text() + ")";
    if (file_.standing())
      text += ", left as it was";
    failed_ = true;
    return refuse(Unplaced::failed, text);
  }
  // Reached only after the whole buffer went out, so the count drops to 0 only on success.
  filled_ = 0;
  return true;
}

// Flushes only when the buffer is full and more bytes wait. 100000 bytes into an empty buffer copy
// 65536, flush, and leave 34464 held for the next write or commit.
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

bool OutputFile::write_at(std::uint64_t offset, const void *data, std::size_t n) {
  if (stdout_) {
    errno = ESPIPE;
    failed_ = true;
    return refuse(Unplaced::failed, "cannot be written (" + errno_text() + ")");
  }
  // Buffered bytes go out first: the place being patched may still be in the buffer, and flushing
  // it later would put the old bytes over the new ones.
  if (!flush())
    return false;
  if (!host::pwrite_all(fd(), data, n, offset)) {
    failed_ = true;
    return refuse(Unplaced::failed, "cannot be written (" + errno_text() + ")");
  }
  return true;
}

bool OutputFile::commit() {
  if (!flush())
    return false;
  if (stdout_) {
    // Closing can report an error that the writes did not, so its result decides success.
    if (stdout_.close())
      return true;
    failed_ = true;
    return refuse(Unplaced::failed, "cannot be written (" + errno_text() + ")");
  }
  if (!file_.commit())
    return cannot_write();
  discard();
  return true;
}

// Leaves shown_, failed_ and unplaced_ alone, so that a caller can still ask after a refusal what
// failed and why.
void OutputFile::discard() {
  file_.discard();
  stdout_.reset();
}

} // namespace rectool
