// trace_out on POSIX: write and close, async-signal-safe.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/trace_out.h"

bool trace_write(int fd, const char* data, size_t size, int& err) {
  // A reader that has gone (a pipe into `head`) is a write error of the trace, said once, not
  // the end of a program whose transfer is done. sigaction may be called in a signal handler.
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &old);
  bool ok = true;
  while (size > 0) {
    ssize_t w = ::write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : EIO;
      ok = false;
      break;
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
  sigaction(SIGPIPE, &old, nullptr);
  return ok;
}

bool trace_close(int fd, int& err) {
  if (::close(fd) == 0) return true;
  if (!err) err = errno;
  return false;
}

void trace_say_error(const char* file, int err) {
  // glibc's strerror reads a fixed table for the numbers a write gives; no allocation.
  char buf[700];
  int n = std::snprintf(buf, sizeof buf, "trace %s: %s; the trace is cut short\n", file, std::strerror(err));
  if (n > 0) {
    ssize_t w = ::write(STDERR_FILENO, buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
    (void)w;
  }
}
