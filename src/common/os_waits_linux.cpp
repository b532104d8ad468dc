// os_waits on Linux: ppoll to the nanosecond, and the process's timer slack at 1 ns.
#include <poll.h>
#include <sys/prctl.h>

#include "common/os_waits.h"

// Polls up to four non-negative descriptors with ppoll; a timeout, a signal or an error gives 0.
unsigned wait_for_input(const int* fds, int count, std::chrono::nanoseconds most) {
  struct pollfd p[4];
  int at[4];
  int n = 0;
  for (int i = 0; i < count && n < 4; ++i)
    if (fds[i] >= 0) {
      // Keeps the caller's index: for fds {-1, 7}, p[0] reports as bit 1.
      at[n] = i;
      p[n++] = {fds[i], POLLIN, 0};
    }
  auto ns = most.count() < 0 ? 0 : most.count();
  struct timespec ts {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  unsigned ready = 0;
  if (::ppoll(p, static_cast<nfds_t>(n), &ts, nullptr) > 0)
    for (int k = 0; k < n; ++k)
      if (p[k].revents) ready |= 1u << at[k];
  return ready;
}

// 1 is the least: 0 would restore the default slack.
void tighten_timer_slack() { prctl(PR_SET_TIMERSLACK, 1UL); }
