// The trace's wait on Linux: ppoll, which takes the mask with the wait.
#include <poll.h>

#include "trace/trace_wait.h"

void wait_writable(int fd, int most_ms, const sigset_t* let_in) {
  struct pollfd p {fd, POLLOUT, 0};
  struct timespec t {most_ms / 1000, (most_ms % 1000) * 1000000L};
  ppoll(&p, 1, most_ms < 0 ? nullptr : &t, let_in);
}
