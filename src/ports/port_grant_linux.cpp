// The kernel's grant of exactly COM1's ports to this process (ioperm).
#include <sys/io.h>

#include <cerrno>

#include "ports/port_grant.h"

namespace {
std::string hint_for(int err) {
  switch (err) {
    case EPERM:
      return "Port access needs root (CAP_SYS_RAWIO) and a kernel that is not locked down. Run as root, "
             "release the port from the kernel's serial driver (setserial /dev/ttyS0 uart none), or use "
             "the serial device instead: TMS370_LINE=/dev/ttyS0";
    case ENOSYS:
      return "This kernel was built without port access for programs. Use the serial device instead: "
             "TMS370_LINE=/dev/ttyS0";
    default:
      return "Use the serial device instead: TMS370_LINE=/dev/ttyS0";
  }
}
}  // namespace

fault grant_ports(uint16_t first, uint16_t count) {
  if (ioperm(first, count, 1) == 0) return {};
  int e = errno;
  return refused_fault("ports 0x3F8-0x3FF", e, hint_for(e));
}
