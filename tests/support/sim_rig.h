// The whole system in one process: the simulated loader behind the 8250 model, and the fake
// console, both installed at the seams for the life of the rig.
#pragma once
#include "ports/uart8250.h"
#include "sim/loader.h"
#include "sim/sim_wire.h"
#include "support/fake_console.h"

struct sim_rig {
  loader target = make_loader();
  sim_wire wire{target, sim_instant, true};
  uart8250 uart{wire};
  fake_console con;

  sim_rig() {
    set_ports(&uart);
    set_console(&con);
  }
  ~sim_rig() {
    set_ports(nullptr);
    set_console(nullptr);
  }
  sim_rig(const sim_rig&) = delete;
  sim_rig& operator=(const sim_rig&) = delete;
};
