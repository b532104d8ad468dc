// Line selection: which backend stands behind port input and output.
#include "driver/open_line.h"

#include <cctype>

#include "ports/backends.h"
#include "ports/uart8250.h"
#include "sim/sim_wire.h"

namespace {
// 1.. for "COM1", "com2", ...; 0 for anything else.
int com_number(const std::string& v) {
  if (v.size() < 4 || (v[0] != 'C' && v[0] != 'c') || (v[1] != 'O' && v[1] != 'o') || (v[2] != 'M' && v[2] != 'm'))
    return 0;
  int n = 0;
  for (size_t i = 3; i < v.size(); ++i) {
    // The bound is tested before the digit is added, so n cannot overflow: "COM2559" gives 2559,
    // but "COM2560" has n at 256 when its last digit comes and gives 0.
    if (!std::isdigit(static_cast<unsigned char>(v[i])) || n > 255) return 0;
    n = n * 10 + (v[i] - '0');
  }
  return n;
}
}  // namespace

line_choice choose_line(const char* value) {
  std::string v = value ? value : "";
  if (v == "sim") return {line_kind::sim, {}};
  if (v == "ports") return {line_kind::ports, {}};
  if (v.empty()) return {line_kind::device, com_device(1)};
  // "COM0" and "COM1x" both give 0 here, so they fall through and are kept as written as the
  // device.
  if (int n = com_number(v)) return {line_kind::device, com_device(n)};
  return {line_kind::device, v};
}

fault open_line(const char* value, waiter& w, wired_line& out) {
  line_choice c = choose_line(value);
  if (c.kind == line_kind::sim) {
    // The order matters: the wire is built on the loader and the uart on the wire.
    out.target = std::make_unique<loader>(make_loader());
    out.far_side = std::make_unique<sim_wire>(*out.target, sim_paced, w);
    out.io = std::make_unique<uart8250>(*out.far_side);
    return {};
  }
  if (c.kind == line_kind::ports) return open_direct_ports(w, out.io);
  // On a fault, device and io stay as the caller had them.
  if (fault f = open_serial(c.device, w, out.far_side)) return f;
  out.device = c.device;
  out.io = std::make_unique<uart8250>(*out.far_side);
  return {};
}
