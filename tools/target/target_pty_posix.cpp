// open_pty with posix_openpt.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "ports/tty_posix.h"
#include "target/target_pty.h"

fault open_pty(int& master, int& held, std::string& slave) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return refused_fault("/dev/ptmx", errno);
  if (grantpt(m) != 0 || unlockpt(m) != 0) {
    int e = errno;
    ::close(m);
    return refused_fault("/dev/ptmx", e);
  }
  const char* name = ptsname(m);
  if (!name) {
    int e = errno;
    ::close(m);
    return refused_fault("/dev/ptmx", e);
  }
  slave = name;
  // Raw from the start, so that nothing the target sends before the host sets the line up is
  // echoed or translated.
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    int e = errno;
    ::close(m);
    return refused_fault(slave, e);
  }
  fault f = tty_settings(s, slave, line_9600_8n1());
  if (f) {
    ::close(s);
    ::close(m);
    return f;
  }
  held = s;
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  master = m;
  return {};
}
