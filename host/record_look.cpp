#include "record_look.hpp"

#include "record_read_lock.hpp"
#include "status.hpp"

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

} // namespace host
