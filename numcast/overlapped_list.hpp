// The byte-list text formatted on a second thread while the first writes it out.
#pragma once

#include "byte_list.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace numcast {

// True when the process may run on two processors at once; on one, a second thread only
// adds switches between the two.
bool Can_overlap();

// The whole text from "={" to "}" of in's first in_size bytes, as the one-thread conversion
// makes it: whole blocks of kOutBlockBytes go to out in order, the text after the last whole
// block is left in tail (room for kOutBlockBytes + kMaxStepText bytes) for the caller to
// write once the input is closed. A read or write that fails stops the run as it would
// there, after the same blocks have been written. Returns the exit status, 0 when done, or
// nothing at all when no second thread could be started and nothing was done.
std::optional<int> Put_list_overlapped(int in, std::int64_t in_size, Line_count &count, int out,
                                       char *tail, std::size_t &tail_size);

} // namespace numcast
