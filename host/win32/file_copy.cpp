#include "host/file_copy.hpp"

namespace host {

// Through one fixed buffer: the system's file cache does the rest.
Copy copy_bytes(int in, int out, std::uint64_t n) {
  return copy_exact(in, out, n);
}

} // namespace host
