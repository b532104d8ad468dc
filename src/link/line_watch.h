// The watchers of the line's bytes: the trace and tms370-cli's time limit. They are told where
// the line operations send and take each byte, whatever backend stands behind the ports, and
// one of them may stop the line (the time limit), which then ends a wait as a line that has
// gone ends it.
#pragma once
#include <cstdint>

#include "common/fault.h"

struct line_watcher {
  virtual ~line_watcher() = default;
  // transmite wrote `byte` into THR.
  virtual void sent(uint8_t) {}
  // recive took `byte` from RBR.
  virtual void received(uint8_t) {}
  // init_com read RBR to empty it: `looked` when LSR had said a byte was there, else the read
  // was blind and `byte` may be no byte at all.
  virtual void emptied(uint8_t, bool) {}
  // transmite looked at LSR before sending (a byte waiting then came unasked).
  virtual void looked(uint8_t) {}
  // Why the line stops now, or no fault.
  virtual fault stops() const { return {}; }
};

// Adds or takes away a watcher; a few at once (the programs have two).
void watch_line(line_watcher* w);
void unwatch_line(line_watcher* w);

// For the line operations: tell every watcher.
void tell_sent(uint8_t byte);
void tell_received(uint8_t byte);
void tell_emptied(uint8_t byte, bool looked);
void tell_looked(uint8_t lsr);

// The line has stopped: its device went away, or a watcher stopped it; and why.
bool line_stopped();
fault line_stop_reason();
