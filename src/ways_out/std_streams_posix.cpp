// hold_std_streams on POSIX: fcntl tells a closed descriptor; /dev/null takes its number.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ways_out/std_streams.h"

namespace {
bool closed[3];
}

void hold_std_streams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n < 0) continue;
    if (n != fd) {
      dup2(n, fd);
      ::close(n);
    }
    closed[fd] = true;
  }
}

bool std_stream_was_closed(int fd) { return fd >= 0 && fd < 3 && closed[fd]; }
