// The port I/O seam: byte-wide port input and output on 16-bit port numbers, as x86 IN/OUT.
// The backend behind it is chosen at start-up (simulated line, serial device, real ports).
#pragma once
#include <cstdint>

#include "common/fault.h"

struct port_io {
  virtual ~port_io() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
  // Whether the line behind the ports has gone, and why; real ports never go.
  virtual bool down() const { return false; }
  virtual fault why_down() const { return {}; }
};

// Installs a backend and gives back the one it replaces, for whoever installed it to put back.
port_io* set_ports(port_io* p);

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// The installed backend's line: gone, and why.
bool line_down();
fault line_why_down();
