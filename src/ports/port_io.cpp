// Dispatch from port input and output to the installed backend.
#include "ports/port_io.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Borrowed and never deleted here, so the installer must keep the backend alive until it is
// replaced.
port_io* ports = nullptr;

port_io& the() {
  if (!ports) {
    std::fputs("tms370: no port backend installed\n", stderr);
    std::abort();
  }
  return *ports;
}
}  // namespace

port_io* set_ports(port_io* p) {
  port_io* old = ports;
  ports = p;
  return old;
}
uint8_t inportb(uint16_t port) { return the().in(port); }
void outportb(uint16_t port, uint8_t value) { the().out(port, value); }
// Even this query aborts while no backend is installed, so ask only after set_ports was given one.
fault backend_stop() { return the().stop(); }
bool backend_stopped() { return the().stopped(); }
