#include "host/port_io.hpp"

namespace host {

// A Windows process has no access to the I/O ports.
PortAccess open_port(unsigned) {
  return PortAccess::absent;
}

void close_port(unsigned) {}

std::uint8_t read_port(unsigned) {
  return 0;
}

} // namespace host
