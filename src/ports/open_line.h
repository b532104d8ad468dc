// The line that TMS370_LINE names: "sim", "ports", COM1..COMn, or a serial device's path;
// unset or empty means COM1.
#pragma once
#include <memory>
#include <string>

#include "common/fault.h"
#include "ports/far_end.h"
#include "ports/port_io.h"
#include "sim/loader.h"

struct line {
  std::unique_ptr<loader> target;  // the simulated loader, for "sim"
  std::unique_ptr<far_end> peer;    // what the 8250 model talks to, unless the ports are real
  std::unique_ptr<port_io> io;     // what port input and output reach
};

// What a TMS370_LINE value names, before anything is opened.
enum class line_kind { sim, ports, device };
struct line_choice {
  line_kind kind;
  std::string device;  // for line_kind::device
};
line_choice choose_line(const char* value);

fault open_line(const char* value, line& out);

// Below: one implementation per platform.
// The device for COMn (n from 1), e.g. /dev/ttyS0 or \\.\COM1.
std::string com_device(int n);
// A serial device as the far end of an 8250 model.
fault open_serial(const std::string& device, std::unique_ptr<far_end>& out);
// Real port input and output on COM1's ports.
fault open_direct_ports(std::unique_ptr<port_io>& out);
