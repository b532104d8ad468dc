// The kernel's grant of exactly COM1's ports to this process (ioperm). A refusal says why in
// the platform's terms; what to use instead is the wiring's to say (cause no_ports).
#include <sys/io.h>

#include <cerrno>

#include "ports/port_grant.h"

fault grant_ports(uint16_t first, uint16_t count) {
  if (ioperm(first, count, 1) == 0) return {};
  int e = errno;
  std::string why;
  if (e == EPERM)
    why = "Port access needs root (CAP_SYS_RAWIO) and a kernel that is not locked down: run as root, or release the "
          "port from the kernel's serial driver (setserial /dev/ttyS0 uart none).";
  else if (e == ENOSYS)
    why = "This kernel was built without port access for programs.";
  return with_cause(refused_fault("ports 0x3F8-0x3FF", e, why), fault_cause::no_ports);
}
