// A reader's hold on a record file's lock: shared, so that readers run side by side while an
// add (which takes the same lock exclusively) waits for them and they wait for it.
//
// It assumes the writers' scheme of record_update.hpp: the lock is an flock on the file at
// lock_path(record); a writer creates that file, holds it exclusively for the whole add (the
// rollback note's life included) and removes it as it lets go. A reader never creates, changes
// or removes anything: where no lock file stands, or it is not a plain file, the caller reads
// without a lock and must judge for itself whether an add ran meanwhile.
#pragma once

#include "fd.hpp"

#include <string>

namespace host {

struct ReadHold {
  enum class State {
    held,      // a shared lock on the lock file that stands at the path now
    absent,    // no lock file: no add is running (or one is just starting)
    unusable,  // a link, a FIFO or a file we may not open: read without it
    timed_out, // an add held it longer than we were willing to wait
  };
  State state = State::absent;
  Fd fd; // the lock file while held
};

// Takes a shared lock on the record's lock file where one stands, waiting up to patience_ms for
// a running add to finish.
ReadHold hold_record_shared(const std::string &record, int patience_ms);

// A lock file stands beside the record (held or left by a killed run).
bool lock_file_present(const std::string &record);

} // namespace host
