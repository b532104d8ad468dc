// Real port I/O is for the POSIX x86 build; Windows gives programs no I/O ports.
#include "ports/backends.h"

fault open_direct_ports(waiter&, std::unique_ptr<port_io>&) {
  return with_cause(unsupported_fault("ports", "Windows gives programs no direct port access"), fault_cause::no_ports);
}
