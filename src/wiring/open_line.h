// The wiring of the line that TMS370_LINE names: "sim", "ports", COM1..COMn, or a serial
// device's path (unset or empty means COM1). It knows every backend and the simulator, and
// hands each the waiter it sleeps on.
#pragma once
#include <memory>
#include <string>

#include "common/fault.h"
#include "common/waiter.h"
#include "ports/far_end.h"
#include "ports/kernel_console.h"
#include "ports/port_io.h"
#include "sim/loader.h"

// What stands behind port input and output once a line is open.
struct wired_line {
  std::unique_ptr<loader> target;  // the simulated loader, for "sim"
  std::unique_ptr<far_end> far_side;  // what the 8250 model talks to, unless the ports are real
  std::unique_ptr<port_io> io;     // what port input and output reach
  std::string device;              // the serial device's path, for a serial device
};

// What a TMS370_LINE value names, before anything is opened.
enum class line_kind { sim, ports, device, no_port };
struct line_choice {
  line_kind kind;
  std::string device;  // for line_kind::device; the value itself for line_kind::no_port
};
line_choice choose_line(const char* value);
// The line a value names, as a trace's header says it: the device, "sim" or "ports".
std::string line_label(const char* value);

fault open_line(const char* value, waiter& w, wired_line& out);

// The device a value names when it is the kernel's console, else "". `default_console` looks
// only where the value chose nothing (unset or empty: COM1), the line a user may have forgotten
// to name; a console the user named is theirs to use.
std::string console_line(const char* value, const console_roots& roots = {});
std::string default_console(const char* value, const console_roots& roots = {});
// What is said of a default line that is the kernel's console; `setting` as for line_failure.
std::string console_refusal(const std::string& device, const std::string& setting);

// What a program says of a line that would not open, with its own hint: `program` names it,
// `setting` is what the user named the line with ("--line" or "TMS370_LINE").
std::string line_failure(const fault& f, const std::string& program, const std::string& setting);
