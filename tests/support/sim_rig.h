// The whole system in one process: the simulated loader behind the 8250 model, and the fake
// console, both installed at the seams for the life of the rig (and the ones before put back).
#pragma once
#include "common/waiter.h"
#include "ports/uart8250.h"
#include "sim/loader.h"
#include "sim/sim_wire.h"
#include "support/fake_console.h"
#include "support/installed.h"

struct sim_rig {
  loader target = make_loader();
  no_wait waits;  // the instant wire never has to wait
  sim_wire wire{target, sim_instant, waits, true};
  uart8250 uart{wire};
  fake_console con;
  ports_installed ports_here{&uart};
  console_installed console_here{&con};
};
