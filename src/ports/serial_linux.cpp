// The Linux serial drivers' extras: ASYNC_LOW_LATENCY and TIOCSERGETLSR.
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <signal.h>

#include "ways_out/last_words.h"
#include "ports/serial_driver.h"

namespace {
// The flag as the driver had it; plain storage, for a signal handler.
int latency_fd = -1;
struct serial_struct latency_old;
volatile sig_atomic_t latency_changed = 0;

void put_latency_back() {
  if (!latency_changed) return;
  latency_changed = 0;
  ioctl(latency_fd, TIOCSSERIAL, &latency_old);
}
}  // namespace

void ask_low_latency(int fd) {
  struct serial_struct ss {};
  // A driver that already has the flag is left alone, so the restore cannot clear what was set
  // before. There is room for one saved state, so a second call before the restore changes
  // nothing.
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY) || latency_changed) return;
  latency_old = ss;
  ss.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &ss) != 0) return;
  latency_fd = fd;
  // Set last, once latency_old and latency_fd are filled, because put_latency_back uses both as
  // soon as it sees this.
  latency_changed = 1;
  add_last_word(last_word_slot::low_latency, put_latency_back);
}

void low_latency_restore() {
  put_latency_back();
  drop_last_word(last_word_slot::low_latency, put_latency_back);
}

int shift_register_empty(int fd) {
  unsigned int lsr = 0;
  if (ioctl(fd, TIOCSERGETLSR, &lsr) != 0) return -1;
  return (lsr & TIOCSER_TEMT) ? 1 : 0;
}

tcflag_t stick_parity_flag() { return CMSPAR; }

bool is_pty_master(int fd) {
  unsigned int n = 0;
  // Only a master side has a pty number to give; the number itself is not used.
  return ioctl(fd, TIOCGPTN, &n) == 0;
}
