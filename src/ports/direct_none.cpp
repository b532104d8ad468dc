// Real port I/O where the processor has no I/O ports.
#include "ports/backends.h"

fault open_direct_ports(waiter&, std::unique_ptr<port_io>&) {
  return with_cause(unsupported_fault("ports", "this processor has no I/O ports"), fault_cause::no_ports);
}
