// The trace's wait on a POSIX system without ppoll: pselect, which takes the mask with the wait
// as ppoll does. A descriptor past FD_SETSIZE cannot be selected on: it is slept on in steps of
// 50 ms with the mask let in around each, so that the write is tried again at that pace.
#include <sys/select.h>
#include <time.h>

#include "trace/trace_wait.h"

void wait_writable(int fd, int most_ms, const sigset_t* let_in) {
  struct timespec t {most_ms / 1000, (most_ms % 1000) * 1000000L};
  if (fd >= FD_SETSIZE) {
    struct timespec step {0, 50 * 1000000L};
    pselect(0, nullptr, nullptr, nullptr, most_ms >= 0 && most_ms < 50 ? &t : &step, let_in);
    return;
  }
  fd_set out;
  FD_ZERO(&out);
  FD_SET(fd, &out);
  pselect(fd + 1, nullptr, &out, nullptr, most_ms < 0 ? nullptr : &t, let_in);
}
