// Copying a run of bytes from one open file into another at the speed of the page cache.
#pragma once

#include "fd.hpp"

#include <cstdint>

namespace host {

// Copies n bytes from in's position to out's position; both positions move on by n. An input
// that ends early, or shrinks while it is copied, is reported as such, never padded.
Copy copy_bytes(int in, int out, std::uint64_t n);

} // namespace host
