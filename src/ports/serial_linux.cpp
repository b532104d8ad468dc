// The Linux serial drivers' extras: ASYNC_LOW_LATENCY and TIOCSERGETLSR.
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "ports/serial_driver.h"

void ask_low_latency(int fd) {
  struct serial_struct ss {};
  if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
    ss.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &ss);
  }
}

int shift_register_empty(int fd) {
  unsigned int lsr = 0;
  if (ioctl(fd, TIOCSERGETLSR, &lsr) != 0) return -1;
  return (lsr & TIOCSER_TEMT) ? 1 : 0;
}
