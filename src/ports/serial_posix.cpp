// The serial drivers' extras where the system has none of Linux's calls: nothing is asked of
// the driver, and the byte-has-left rule falls back on its one-character bound.
#include <stdlib.h>
#include <termios.h>

#include "ports/serial_driver.h"

void ask_low_latency(int) {}
void low_latency_restore() {}
int shift_register_empty(int) { return -1; }
bool is_pty_master(int fd) { return ptsname(fd) != nullptr; }
tcflag_t stick_parity_flag() { return 0; }
