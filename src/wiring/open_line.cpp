// Line selection: which backend stands behind port input and output.
#include "wiring/open_line.h"

#include <cctype>

#include "common/escaped.h"

#include "ports/backends.h"
#include "ports/uart8250.h"
#include "sim/sim_wire.h"

namespace {
// The highest COMn a name is made for (Windows counts its ports to COM256).
constexpr int most_com = 256;

// n for "COM<n>", "com<n>", ... (0 included); -1 for anything else.
int com_number(const std::string& v) {
  // The length test comes first, so the three indexes stay in range. A bare "COM" fails it too and
  // is later taken for a device path.
  if (v.size() < 4 || (v[0] != 'C' && v[0] != 'c') || (v[1] != 'O' && v[1] != 'o') || (v[2] != 'M' && v[2] != 'm'))
    return -1;
  int n = 0;
  for (size_t i = 3; i < v.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return -1;
    // Once n has passed 256 further digits are still checked but no longer added, so a long number
    // cannot overflow: COM99999 stops at 999, which is still too high.
    if (n <= most_com) n = n * 10 + (v[i] - '0');
  }
  return n;
}

}  // namespace

// "sim" and "ports" match only in lower case, while COM names take either; null and empty both
// mean COM1.
line_choice choose_line(const char* value) {
  std::string v = value ? value : "";
  if (v == "sim") return {line_kind::sim, {}};
  if (v == "ports") return {line_kind::ports, {}};
  if (v.empty()) return {line_kind::device, com_device(1)};
  int n = com_number(v);
  // Must come before the path case, or COM0 and COM300 would be tried as device paths.
  if (n == 0 || n > most_com) return {line_kind::no_port, v};
  if (n > 0) return {line_kind::device, com_device(n)};
  return {line_kind::device, v};
}

std::string line_label(const char* value) {
  line_choice c = choose_line(value);
  switch (c.kind) {
    case line_kind::sim: return "sim";
    case line_kind::ports: return "ports 0x3F8";
    // For no_port this is the value as it was given, so a label exists even for a line that cannot
    // open.
    default: return c.device;
  }
}

fault open_line(const char* value, waiter& w, wired_line& out) {
  line_choice c = choose_line(value);
  if (c.kind == line_kind::sim) {
    // Each part is built from the one before, so this order is fixed. wired_line declares them in
    // the same order, and so destroys io first and the loader last.
    out.target = std::make_unique<loader>(make_loader());
    out.far_side = std::make_unique<sim_wire>(*out.target, sim_paced, w);
    out.io = std::make_unique<uart8250>(*out.far_side);
    return {};
  }
  if (c.kind == line_kind::ports) return open_direct_ports(w, out.io);
  if (c.kind == line_kind::no_port) {
    // no_port arises only from 0 or a number above 256, so one test picks the hint.
    std::string hint = com_number(c.device) == 0 ? "there is no COM0; COM1 is the first port"
                                                 : "no such port; COM1 to COM" + std::to_string(most_com) + " are named";
    return with_cause(wrong_kind_fault(c.device, hint), fault_cause::no_port_name);
  }
  // A fault that tests true is a failure; out.device and out.io are then left unset.
  if (fault f = open_serial(c.device, w, out.far_side)) {
    // A COM name (or the default) is said as the user gave it first, then the device it means:
    // "COM7 (/dev/ttyS6)", never a name they did not type alone.
    std::string given = value && *value ? value : "COM1";
    if (given != c.device && f.name == c.device) f.name = given + " (" + c.device + ")";
    return f;
  }
  out.device = c.device;
  out.io = std::make_unique<uart8250>(*out.far_side);
  return {};
}

std::string console_line(const char* value, const console_roots& roots) {
  line_choice c = choose_line(value);
  return c.kind == line_kind::device && is_kernel_console(c.device, roots) ? c.device : "";
}

std::string default_console(const char* value, const console_roots& roots) {
  return value && *value ? "" : console_line(value, roots);
}

std::string console_refusal(const std::string& device, const std::string& setting) {
  return escaped(device) + " is the kernel's console here; name the board's line with " + setting +
         " (tms370-cli lines lists them)";
}

std::string line_failure(const fault& f, const std::string& program, const std::string& setting) {
  // "--line" yields "give --line ", TMS370_LINE yields "set TMS370_LINE to "; the capitalised copy
  // opens a sentence of its own.
  bool option = setting.rfind("--", 0) == 0;
  std::string name_it = option ? "give " + setting + " " : "set " + setting + " to ";
  std::string capital = name_it;
  capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
  std::string msg;
  switch (f.cause) {
    case fault_cause::own_terminal:
      return f.name + ": this is the terminal " + program + " runs in, not a line to the target; " + name_it +
             "the serial device (or sim)";
    case fault_cause::missing:
      msg = f.message() + "\n" + capital + "one of them (or sim); tms370-cli lines says what each one is.";
      break;
    case fault_cause::not_serial:
    case fault_cause::no_port_name:
      msg = f.message() + "\n" + capital + "a serial device (or sim); tms370-cli lines lists the serial lines there are.";
      break;
    case fault_cause::no_ports:
      // Gives text that can be typed as it stands: an option takes a space before the device, a
      // variable an equals sign.
      msg = f.message() + "\nUse the serial device instead: " + setting + (option ? " " : "=") + com_device(1);
      break;
    default: msg = f.message(); break;
  }
  return msg;
}
