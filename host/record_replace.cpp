// A record file replaced whole: the new file is written and put in place by host::NewFile,
// under the record's lock, so that no add of another run lands on the old file meanwhile.
#include "host/record_update.hpp"

#include <cerrno>
#include <fcntl.h>

namespace host {

namespace {

NewFileRules rules_for(ReplaceKind kind, std::vector<FileId> inputs) {
  NewFileRules rules;
  rules.inputs = std::move(inputs);
  if (kind == ReplaceKind::scratch) {
    // The tools' own file in the current folder: whatever stands there is itself replaced.
    rules.follow_links = false;
    rules.one_name = false;
    rules.writable = false;
    rules.keep_owner = false;
    rules.only_regular = false;
  }
  return rules;
}

} // namespace

bool ReplaceTxn::fail(ReplaceFault fault) {
  fault_ = fault;
  return false;
}

// The words of NewFile's refusals, as the record tools have always said them.
bool ReplaceTxn::failed_file() {
  errno = file_.error();
  switch (file_.fault()) {
  case NewFileFault::none:
  case NewFileFault::create:
  case NewFileFault::loop:
    return fail(ReplaceFault::create);
  case NewFileFault::folder:
  case NewFileFault::not_regular:
    return fail(ReplaceFault::not_regular);
  case NewFileFault::hard_links:
    return fail(ReplaceFault::hard_links);
  case NewFileFault::unwritable:
    return fail(ReplaceFault::unwritable);
  case NewFileFault::owner:
    return fail(ReplaceFault::owner);
  case NewFileFault::input:
    return fail(ReplaceFault::input);
  case NewFileFault::taken:
  case NewFileFault::changed:
  case NewFileFault::place:
    break;
  }
  return fail(ReplaceFault::rename);
}

bool ReplaceTxn::begin(const std::string &target, ReplaceKind kind, std::vector<FileId> inputs) {
  fault_ = ReplaceFault::none;
  record_ = kind == ReplaceKind::record;
  target_ = target;
  if (!file_.open(target, rules_for(kind, std::move(inputs))))
    return failed_file();
  return true;
}

bool ReplaceTxn::commit(LockedRecord *held) {
  if (file_.fd() < 0) {
    errno = EINVAL;
    return fail(ReplaceFault::create);
  }
  LockedRecord own;
  if (record_ && held == nullptr) {
    if (!own.open(target_, O_RDONLY) && !(own.fault() == RecordFault::open && errno == ENOENT)) {
      lock_fault_ = own.fault();
      return fail(ReplaceFault::lock);
    }
    held = own.fd() >= 0 ? &own : nullptr;
  }
  if (!file_.seal())
    return failed_file();
  if (held != nullptr)
    held->before_replace();
  bool placed = file_.place();
  if (held != nullptr)
    held->release();
  return placed || failed_file();
}

} // namespace host
