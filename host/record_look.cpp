/*
 * Runs a caller's check on a record under a shared hold and passes its status on; a record that
 * cannot be held gives kExitOk, except that a replacing run hears of a regular file it cannot
 * open.
 */
#include "record_look.hpp"

#include "fd.hpp"
#include "record_read_lock.hpp"
#include "status.hpp"

#include <fcntl.h>

#include <filesystem>
#include <system_error>

namespace host {

namespace {
// As long as a reader waits for a running add.
constexpr int kPatienceMs = 20000;
} // namespace

int look_before_writing(const std::string &record,
                        const std::function<int(const formats::Source &)> &check) {
  ReadHold hold = hold_record_shared(record, kPatienceMs);
  if (hold.state != ReadHold::State::held)
    return kExitOk;
  return check(fd_source(hold.fd.get()));
}

int look_before_replacing(const std::string &record,
                          const std::function<int(const formats::Source &)> &check,
                          const std::function<int(const std::string &why)> &unreadable) {
  ReadHold hold = hold_record_shared(record, kPatienceMs);
  if (hold.state == ReadHold::State::held)
    return check(fd_source(hold.fd.get()));
  std::error_code ec;
  // The file is opened again so that the reason given is that of a fresh failure. A hold that
  // timed out skips this.
  if (hold.state == ReadHold::State::unusable && std::filesystem::is_regular_file(record, ec) &&
      !open_existing(record, O_RDONLY))
    return unreadable(reason());
  return kExitOk;
}

} // namespace host
