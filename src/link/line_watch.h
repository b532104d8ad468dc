// The watchers of the line: the trace and tms370-cli's time limit. They are told where the line
// operations send and take each byte, whatever backend stands behind the ports, and what the
// exchanges and the programs know around the bytes (a frame's place, a failed step, a pass begun
// and ended); one of them may stop the line (the time limit), which then ends a wait as a line
// that has gone ends it.
#pragma once
#include <cstdint>
#include <string>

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
  // The exchanges: the frame address and position (1..4) that the next byte sent fills;
  // position 0 before any frame (init_com).
  virtual void frame(uint16_t, int) {}
  // The exchanges: a step's answer never came, for ESC (null) or for the line's stop (why).
  virtual void failed(const fault*) {}
  // What a program did around the line, in words: a pass or command begun and ended, a save
  // that failed, the hint to reset the loader.
  virtual void event(const std::string&) {}
  // Why the line stops now, or no fault.
  virtual fault stop() const { return {}; }
};

// Adds or takes away a watcher; a few at once (the programs have two).
void watch_line(line_watcher* w);
void unwatch_line(line_watcher* w);

// For the line operations, the exchanges and the programs: tell every watcher.
void tell_sent(uint8_t byte);
void tell_received(uint8_t byte);
void tell_emptied(uint8_t byte, bool looked);
void tell_looked(uint8_t lsr);
void tell_frame(uint16_t adr, int position);
void tell_failure(const fault* stop);
void tell_event(const std::string& text);

// Why the line has stopped (its device went away, or a watcher stopped it), or no fault while
// it goes on: one ask gives both.
fault line_stop();
// Whether it has, without making the fault: what each turn of a wait asks.
bool line_stopped();
