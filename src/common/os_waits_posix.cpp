// os_waits on a POSIX system without Linux's calls: poll, to the millisecond (a wait shorter
// than one takes one), and no timer slack to change.
#include <poll.h>

#include "common/os_waits.h"

unsigned wait_for_input(const int* fds, int count, std::chrono::nanoseconds most) {
  struct pollfd p[4];
  int at[4];
  int n = 0;
  for (int i = 0; i < count && n < 4; ++i)
    if (fds[i] >= 0) {
      at[n] = i;
      p[n++] = {fds[i], POLLIN, 0};
    }
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(most).count();
  unsigned ready = 0;
  if (::poll(p, static_cast<nfds_t>(n), ms < 0 ? 0 : static_cast<int>(ms)) > 0)
    for (int k = 0; k < n; ++k)
      if (p[k].revents) ready |= 1u << at[k];
  return ready;
}

void tighten_timer_slack() {}
