// The receive FIFO trigger of a PC's UART. At 9600 baud the 8250 driver leaves it at 8 bytes,
// so a lone answer byte waits for the FIFO's timeout (about four character times) before the
// program sees it; for as long as the program runs it is set to 1.
#pragma once

// Sets the trigger of the UART behind `fd` to 1 byte where its driver offers the setting and
// this process may change it; otherwise nothing happens. The old value goes back with
// rx_trigger_restore and on every way the program ends (exit, the fatal signals).
// `sysfs` is where the kernel's sysfs stands (a test hands in a tree of its own).
void rx_trigger_take(int fd, const char* sysfs = "/sys");
void rx_trigger_restore();
