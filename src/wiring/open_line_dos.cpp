// The line on DOS: COM1's UART by its own ports, as the system was written for it; TMS370_LINE
// may name it (COM1, ports) or be left unset. There is no serial device to open, no simulated
// board and no kernel's console.
#include "wiring/open_line.h"

#include "ports/backends.h"

namespace {
// DOS's names are case-blind: COM1, com1 and Ports name what COM1 and ports do.
bool same_word(const std::string& v, const char* word) {
  size_t i = 0;
  for (; i < v.size() && word[i]; ++i) {
    char c = v[i] >= 'A' && v[i] <= 'Z' ? static_cast<char>(v[i] - 'A' + 'a') : v[i];
    if (c != word[i]) return false;
  }
  return i == v.size() && !word[i];
}

bool names_com1(const std::string& v) { return v.empty() || same_word(v, "ports") || same_word(v, "com1"); }
}  // namespace

line_choice choose_line(const char* value) {
  std::string v = value ? value : "";
  if (names_com1(v)) return {line_kind::ports, {}};
  return {line_kind::no_port, v};
}

std::string line_label(const char*) { return "ports 0x3F8"; }

fault open_line(const char* value, waiter& w, wired_line& out) {
  line_choice c = choose_line(value);
  if (c.kind == line_kind::no_port)
    return with_cause(wrong_kind_fault(c.device, "on DOS the line is COM1, by its ports at 0x3F8"), fault_cause::no_port_name);
  return open_direct_ports(w, out.io);
}

std::string console_line(const char*, const console_roots&) { return ""; }
std::string default_console(const char*, const console_roots&) { return ""; }
std::string console_refusal(const std::string& device, const std::string&) { return device; }

std::string line_failure(const fault& f, const std::string&, const std::string& setting) {
  return f.message() + "\nLeave " + setting + " unset, or set it to COM1.";
}
