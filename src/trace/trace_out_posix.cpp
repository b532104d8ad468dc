// trace_out on POSIX: fcntl, sigprocmask, write; each async-signal-safe. The wait for a slow
// reader stands in the file of the system that has the call for it (trace_wait.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "trace/trace_out.h"
#include "trace/trace_wait.h"

namespace {
// The mask from before the hold, let in while waiting.
sigset_t before_hold;
}  // namespace

trace_out_state trace_out_begin(int fd, bool hold_signals) {
  trace_out_state s;
  s.flags = fcntl(fd, F_GETFL);
  if (s.flags >= 0 && !(s.flags & O_NONBLOCK)) fcntl(fd, F_SETFL, s.flags | O_NONBLOCK);
  if (hold_signals) {
    // SIGPIPE stays out of the hold: ignored around each write, it must be dropped there, not
    // left pending for when the hold ends.
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGPIPE);
    s.held = sigprocmask(SIG_BLOCK, &all, &before_hold) == 0;
  }
  return s;
}

void trace_out_end(int fd, const trace_out_state& s) {
  if (s.flags >= 0 && !(s.flags & O_NONBLOCK)) fcntl(fd, F_SETFL, s.flags);
  if (s.held) sigprocmask(SIG_SETMASK, &before_hold, nullptr);
}

size_t trace_out_write(int fd, const char* data, size_t size, int& err) {
  // A reader that has gone (a pipe into `head`) is a write error of the trace, said once, not
  // the end of a program whose transfer is done. sigaction may be called in a signal handler.
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &old);
  ssize_t w;
  while ((w = ::write(fd, data, size)) < 0 && errno == EINTR) {}
  int e = errno;
  sigaction(SIGPIPE, &old, nullptr);
  if (w > 0) return static_cast<size_t>(w);
  err = w < 0 ? e : EIO;
  return 0;
}

void trace_out_wait(int fd, const trace_out_state& s, int most_ms) { wait_writable(fd, most_ms, s.held ? &before_hold : nullptr); }

bool trace_close(int fd, int& err) {
  if (::close(fd) == 0) return true;
  if (!err) err = errno;
  return false;
}

void trace_say(const char* text, size_t size) {
  ssize_t w = ::write(STDERR_FILENO, text, size);
  (void)w;
}
