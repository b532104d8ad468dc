// What only some serial drivers offer, each asked for where the driver has it: the file of
// this platform's drivers (Linux: serial_linux.cpp) says how.
#pragma once
#include <termios.h>

// Asks the driver to hand over received bytes at once (a USB adapter's latency timer at 1 ms
// instead of 16); best effort. The driver's flag goes back with low_latency_restore and on
// every way out.
void ask_low_latency(int fd);
void low_latency_restore();

// The driver's word on the transmit shift register: 1 empty, 0 still shifting, -1 the driver
// does not say (a pseudo-terminal, some adapters).
int shift_register_empty(int fd);

// Whether `fd` is a pseudo-terminal's master side (/dev/ptmx), which opens as a terminal but
// leads to no device.
bool is_pty_master(int fd);

// The termios flag for mark and space parity (Linux's CMSPAR); 0 where the system has none.
tcflag_t stick_parity_flag();
