// Real port I/O where the processor has no I/O ports.
#include "ports/backends.h"

fault open_direct_ports(waiter&, std::unique_ptr<port_io>&) {
  return unsupported_fault("ports", "this processor has no I/O ports; use the serial device instead: TMS370_LINE=/dev/ttyS0");
}
