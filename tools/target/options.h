// tms370-target's command line: what it serves, how, and which faults it plays.
#pragma once
#include <string>

#include "common/fault.h"
#include "sim/loader.h"

struct options {
  std::string device, link, memory, log;
  std::string replay;         // a trace to answer as, in place of the simulated loader
  bool replay_timing = false;  // its answers at the trace's own times
  int run = 0;                 // which run of the trace (0: the only one)
  bool pace = false;
  int program_ms = 10;
  loader_misbehaviour misbehaviour;
};

// The options as given; a usage error ends the program with status 2, --help with 0.
options parse(int argc, char** argv);
// A refusal: the message on standard error, status 1.
[[noreturn]] void fail(const fault& f);
