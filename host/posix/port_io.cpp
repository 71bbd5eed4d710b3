/*
 * Asks the Linux kernel for x86 ports one at a time through ioperm and reads them with inb; on
 * other systems a request is answered with absent and a read gives 0.
 */
#include "host/port_io.hpp"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define HOST_PORT_IO 1
#endif

namespace host {

#ifdef HOST_PORT_IO

PortAccess open_port(unsigned port) {
  return ioperm(port, 1, 1) == 0 ? PortAccess::granted : PortAccess::refused;
}

void close_port(unsigned port) {
  ioperm(port, 1, 0);
}

std::uint8_t read_port(unsigned port) {
  return inb(static_cast<unsigned short>(port));
}

#else

PortAccess open_port(unsigned) {
  return PortAccess::absent;
}

void close_port(unsigned) {}

std::uint8_t read_port(unsigned) {
  return 0;
}

#endif

} // namespace host
