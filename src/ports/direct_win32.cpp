// Real port I/O is for the POSIX x86 build; Windows gives programs no I/O ports.
#include "ports/backends.h"

fault open_direct_ports(waiter&, std::unique_ptr<port_io>&) {
  return unsupported_fault("ports", "Windows gives programs no direct port access; use TMS370_LINE=COM1 instead");
}
