// A backend installed at a seam for the life of a scope: the one it replaced goes back when the
// scope ends, however it ends, so that rigs nest.
#pragma once
#include "console/console.h"
#include "ports/port_io.h"

class ports_installed {
 public:
  explicit ports_installed(port_io* p) : old_(set_ports(p)) {}
  ~ports_installed() { set_ports(old_); }
  ports_installed(const ports_installed&) = delete;
  ports_installed& operator=(const ports_installed&) = delete;

 private:
  port_io* old_;
};

class console_installed {
 public:
  explicit console_installed(console* c) : old_(set_console(c)) {}
  ~console_installed() { set_console(old_); }
  console_installed(const console_installed&) = delete;
  console_installed& operator=(const console_installed&) = delete;

 private:
  console* old_;
};
