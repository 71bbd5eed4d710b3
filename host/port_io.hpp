// The PC's I/O ports, read straight where the system lets the process (x86 Linux with I/O
// permission). Elsewhere there are none, and the callers take a stand-in.
#pragma once

#include <cstdint>

namespace host {

enum class PortAccess { granted, refused, absent };

// Asks for access to one port; refused leaves the system's reason in errno.
PortAccess open_port(unsigned port);
// Gives the access back.
void close_port(unsigned port);
// One byte from a port open_port granted.
std::uint8_t read_port(unsigned port);

} // namespace host
