// A reader's hold on a record file: a shared flock on the file itself, so that readers run side
// by side while an add (which holds the same file's lock exclusively for the whole add, its
// rollback note's life included) waits for them and they wait for it. A reader creates, changes
// and removes nothing.
#pragma once

#include "fd.hpp"

#include <string>

namespace host {

struct ReadHold {
  enum class State {
    held,      // a shared lock on the file that stands at the path now
    unusable,  // the path cannot be opened, or is not a regular file: read without it
    timed_out, // an add held it longer than we were willing to wait
  };
  State state = State::unusable;
  Fd fd; // the record file while held
};

// Takes a shared lock on the record file, waiting up to patience_ms for a running add to finish,
// and looks again that the name still leads to the file it locked.
ReadHold hold_record_shared(const std::string &record, int patience_ms);

// Where the rollback note of the file at this path would stand (empty when the path cannot be
// looked at).
std::string rollback_note_of(const std::string &record);

} // namespace host
