// The parts of record updates that are the same on every platform: the add as a journal of
// its own, companion names and the failure words. The locking is in host/posix/ and
// host/win32/.
#include "host/record_update.hpp"

#include "host/path.hpp"
#include "host/record_parts.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace host {

namespace {

std::string hex(unsigned long long value, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, value);
  return buf;
}

std::uint32_t fnv1a(const std::string &text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

} // namespace

bool AppendTxn::begin(const LockedRecord &record, const AppendPlan &plan) {
  fd_ = record.fd();
  plan_ = plan;
  long long size = file_size(fd_);
  if (size < 0 || static_cast<std::uint64_t>(size) < plan.counted_end) {
    if (size >= 0)
      errno = EINVAL;
    return false;
  }
  // What lies behind the counted entries is what a cut add left: the entry goes in its place.
  if (static_cast<std::uint64_t>(size) > plan.counted_end && !truncate_file(fd_, plan.counted_end))
    return false;
  if (!seek_to(fd_, plan.counted_end))
    return false;
  active_ = true;
  counted_ = false;
  return true;
}

bool AppendTxn::commit() {
  if (!active_)
    return false;
  bool ok = sync_data(fd_);
  if (ok && !plan_.new_head.empty()) {
    counted_ = true;
    ok = pwrite_all(fd_, plan_.new_head.data(), plan_.new_head.size(), plan_.head_offset) &&
         sync_data(fd_);
  }
  if (!ok) {
    int saved = errno;
    abort();
    errno = saved;
    return false;
  }
  active_ = false;
  return true;
}

bool AppendTxn::abort() {
  if (!active_)
    return true;
  active_ = false;
  int saved = errno;
  // The old counters go back first: counters that count the entry the cut takes away would
  // count bytes that are not there.
  bool ok = !counted_ ||
            (pwrite_all(fd_, plan_.old_head.data(), plan_.old_head.size(), plan_.head_offset) &&
             sync_data(fd_));
  ok = ok && truncate_file(fd_, plan_.counted_end);
  errno = saved;
  return ok;
}

std::string dir_of(const std::string &path) {
  return folder_of(path);
}

std::string companion_name(const std::string &base, const std::string &suffix) {
  std::string dir, name;
  split_path(base, dir, name);
  auto limit = static_cast<std::size_t>(name_limit(dir));
  if (name.size() + suffix.size() <= limit)
    return base + suffix;
  std::string hash = "~" + hex(fnv1a(name), 8);
  std::size_t keep = limit > suffix.size() + hash.size() ? limit - suffix.size() - hash.size() : 1;
  return base.substr(0, base.size() - name.size()) + name.substr(0, keep) + hash + suffix;
}

std::string note_path_for(const std::string &real_path, const FileId &id) {
  return dir_of(real_path) + "/VELMORAK-" + hex(id.volume, 1) + "-" + hex(id.index, 1) +
         ".rollback";
}

NoteFinding inspect_note(const std::string &record, int fd) {
  FileId id;
  if (!file_id(fd, id))
    return NoteFinding::none;
  FileState st;
  if (!state_at(note_path_for(resolve_links(record), id), st) && errno == ENOENT)
    return NoteFinding::none;
  return NoteFinding::old;
}

namespace {

// Why the record could not be opened and locked; fault is not none.
std::string lock_refusal(RecordFault fault) {
  switch (fault) {
  case RecordFault::none:
  case RecordFault::open:
    return open_refusal(errno);
  case RecordFault::not_regular:
    return errno == EISDIR ? "is a folder" : "is not a regular file";
  case RecordFault::lock:
    return "cannot be locked (" + reason() + ")";
  }
  return {};
}

} // namespace

std::string refusal(const LockedRecord &record) {
  return record.fault() == RecordFault::none ? std::string() : lock_refusal(record.fault());
}

std::string refusal(const ReplaceTxn &txn) {
  switch (txn.fault()) {
  case ReplaceFault::none:
    break;
  case ReplaceFault::create:
    // The new file is made in the record's folder: a refusal there is the folder's.
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return "not written, its folder cannot be written (" + reason() + ")";
    return "cannot be created (" + reason() + ")";
  case ReplaceFault::unwritable:
  case ReplaceFault::rename:
    return "cannot be replaced (" + reason() + ")";
  case ReplaceFault::not_regular:
    return errno == EISDIR ? "is a folder, not replaced" : "is not a regular file, not replaced";
  case ReplaceFault::hard_links:
    return "has more than one name (hard links), not replaced";
  case ReplaceFault::owner:
    return "cannot keep its owner and group (" + reason() + "), not replaced";
  case ReplaceFault::input:
    return "is an input of this run, not replaced";
  case ReplaceFault::lock:
    return lock_refusal(txn.lock_fault());
  }
  return {};
}

std::string spool_dir_for(const std::string &record) {
  return dir_of(resolve_links(record));
}

} // namespace host
