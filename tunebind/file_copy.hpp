// Copying a run of bytes from one open file into another at the speed of the page cache.
#pragma once

#include "host/fd.hpp"

#include <cstdint>

namespace tunebind {

// Copies n bytes from in's position to out's position; both positions move on by n. An input
// that ends early, or shrinks while it is copied, is reported as such, never padded.
host::Copy copy_bytes(int in, int out, std::uint64_t n);

} // namespace tunebind
