// own_terminal on POSIX: the session's terminal by tcgetsid, or a standard stream's device.
#include "common/own_terminal.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

bool own_terminal(int fd) {
  pid_t sid = tcgetsid(fd);
  if (sid >= 0 && sid == getsid(0)) return true;
  struct stat dev;
  if (fstat(fd, &dev) != 0 || !S_ISCHR(dev.st_mode)) return false;
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st;
    if (isatty(std_fd) && fstat(std_fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == dev.st_rdev) return true;
  }
  return false;
}
