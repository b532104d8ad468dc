// The port I/O seam: byte-wide port input and output on 16-bit port numbers, as x86 IN/OUT.
// The backend behind it is chosen at start-up (simulated line, serial device, real ports).
//
// Principles of operation
//
// Why the line code talks to an 8250. init_com, transmite and recive (link/uart.cpp) are the
// system's own register-level code: they program COM1's UART at 0x3F8 and poll its line status
// register directly. So that this code runs unchanged on every platform (ports or no ports),
// every line stands behind an 8250 register model (ports/uart8250.cpp): the model answers the
// register reads and writes, and its far end (ports/far_end.h) is what really carries the
// bytes: the simulated loader (sim/sim_wire.cpp), a serial device through termios
// (ports/tty_posix.cpp), a Windows COM port (ports/com_win32.cpp). Only TMS370_LINE=ports puts
// real IN/OUT instructions behind this seam (ports/direct_x86.cpp), with no model at all.
//
// The path of one byte, out and back:
//
//     transmite(b)   inportb(LSR) -> uart8250::in -> far_end::sent()      (THRE|TEMT: gone out)
//                    outportb(THR, b) -> uart8250::out -> far_end::write(b)
//     recive()       inportb(LSR) -> uart8250::in -> far_end::readable()  (DR: a byte waits)
//                    inportb(RBR) -> uart8250::in -> far_end::read()
//
// One hop a call: the line operation, the installed port_io (the model), its far end. The bytes
// then go into the transfer's buffer (link/transfer.cpp) and, after the last address, into the
// image file by the FILE rules (files/file_rules.h).
//
// Who sleeps where. The line operations never sleep: they poll, and nothing else. The
// model lets its far end sleep by one rule, the third-look rule: when a third LSR read in a row
// finds the same value, the caller is polling a wait, so the model calls far_end::idle() before
// it answers (two looks are not enough, since init_com's last read and transmite's first can
// follow each other directly). idle() sleeps on the device (and, through the waiter the wiring
// handed the backend, on the keyboard) until something may have changed, for a bounded time:
// at most one character time while a byte drains, longer while an answer is awaited. The look
// and the system call are tied only there: an LSR read is a look, and whether it costs a call is
// the far end's to say (one that knows it is empty, after a read that took all it had or after a
// write, answers from memory); the rule counts looks. Where the waiter allows it
// (waiter::waits_in_reads: tms370-cli's time limit, a console that hears its keys another way),
// the sleep and the read are one call: idle() is a read of the device bounded by a short
// time-out, which the answer ends, and a key that comes meanwhile interrupts.
//
// Why a wait enters the console from both sides. From above, transmite and recive ask kbhit()
// on every turn: the system's waits are polls, ESC ends them, and the key must be taken (read
// and judged) by the line code itself, before the UART, as the system does it. From below, the
// far end's idle() sleeps on the keyboard too, through the waiter: a sleep that a key did not
// end would make ESC wait out the sleep's bound. Neither side does the other's work: the
// waiter only wakes, it takes no key; kbhit() only looks, it cannot sleep. The console keeps the
// two cheap together: a key that woke the sleep is looked for at once, and otherwise kbhit()
// looks at the terminal at most every 10 ms while bytes flow.
//
// Who watches. The trace and tms370-cli's time limit watch the bytes where the line operations
// send and take them (link/line_watch.h), not here, so that every backend, real ports among
// them, is watched the same way; and only this layer, the datasheet (common/uart_regs.h) and
// init_com know DLAB.
#pragma once
#include <cstdint>

#include "common/fault.h"

struct port_io {
  virtual ~port_io() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
  // Why the line behind the ports has stopped (gone away), or no fault; real ports never stop.
  virtual fault stop() const { return {}; }
  // Whether it has: stop() without the fault, cheap enough for every turn of a wait on a slow
  // machine; a backend that never stops says so without making one.
  virtual bool stopped() const { return static_cast<bool>(stop()); }
};

// Installs a backend and gives back the one it replaces, for whoever installed it to put back.
port_io* set_ports(port_io* p);

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// The installed backend's stop: why its line has gone, or no fault; and whether it has one.
fault backend_stop();
bool backend_stopped();
