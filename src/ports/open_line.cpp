// Line selection: which backend stands behind port input and output.
#include "ports/open_line.h"

#include <cctype>
#include <cstdlib>

#include "ports/uart8250.h"
#include "sim/sim_wire.h"

namespace {
// 1.. for "COM1", "com2", ...; 0 for anything else.
int com_number(const std::string& v) {
  if (v.size() < 4 || (v[0] != 'C' && v[0] != 'c') || (v[1] != 'O' && v[1] != 'o') || (v[2] != 'M' && v[2] != 'm'))
    return 0;
  int n = 0;
  for (size_t i = 3; i < v.size(); ++i) {
    // The bound is tested before each multiplication, so n never passes 2559 and cannot overflow:
    // COM2559 is accepted, but COM2560 has n at 256 when its last digit comes and gives 0, which
    // open_line takes as a device path.
    if (!std::isdigit(static_cast<unsigned char>(v[i])) || n > 255) return 0;
    n = n * 10 + (v[i] - '0');
  }
  return n;
}
}  // namespace

fault open_line(const char* value, line& out) {
  std::string v = value ? value : "";
  if (v == "sim") {
    // Built from the far side inwards, since each constructor is handed the object made just
    // before it.
    out.target = std::make_unique<loader>(make_loader());
    out.peer = std::make_unique<sim_wire>(*out.target, sim_paced);
    out.io = std::make_unique<uart8250>(*out.peer);
    return {};
  }
  if (v == "ports") return open_direct_ports(out.io);
  std::string device = v;
  if (v.empty()) device = com_device(1);
  else if (int n = com_number(v)) device = com_device(n);
  if (fault f = open_serial(device, out.peer)) return f;
  out.io = std::make_unique<uart8250>(*out.peer);
  return {};
}
