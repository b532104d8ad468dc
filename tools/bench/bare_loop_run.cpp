// run_bare_loop: the bare loop as a child, its standard output read back.
#include "bench/bare_loop_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Forks the loop with its standard output on a pipe, reads that pipe to its end, then reaps the
// child, and parses the figure only after an exit status of 0.
double run_bare_loop(const std::string& here, const std::string& device, bool all) {
  std::string prog = here + "/tms370-bare-loop";
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  pid_t pid = fork();
  if (pid < 0) {
    // Kept now, since the closes below may overwrite errno.
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error(prog + ": fork: " + std::strerror(e));
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // Without `all` the first null already ends the list, so the loop sees argc 2.
    execl(prog.c_str(), prog.c_str(), device.c_str(), all ? "all" : static_cast<char*>(nullptr),
          static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the parent's exit handlers, and 127 becomes the
    // throw below.
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  // Ends at 0 once no write end is open, hence the parent's close above; an interrupted read is
  // retried and appends nothing.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw std::runtime_error(prog + " failed on " + device);
  return std::strtod(text.c_str(), nullptr);
}
