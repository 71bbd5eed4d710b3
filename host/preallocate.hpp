// Reserving a file's blocks before it is written.
#pragma once

#include <cstdint>

namespace host {

// Reserves the blocks of the first `size` bytes of the open file fd without changing its
// length, so that the writes that follow fill blocks the file system has already placed.
// A file system that cannot reserve ahead is no failure: the writes then allocate as they
// go. false with errno set when the room is not there (a full disk shows here, before
// anything is written).
bool preallocate(int fd, std::uint64_t size);

} // namespace host
