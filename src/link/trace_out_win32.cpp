// trace_out on Windows: the C runtime's descriptors.
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/trace_out.h"

// Hands _write at most 1 GiB a turn, since its result is an int, and goes on from wherever a short
// write stopped.
bool trace_write(int fd, const char* data, size_t size, int& err) {
  while (size > 0) {
    int w = _write(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
    if (w <= 0) {
      err = w < 0 ? errno : EIO;
      return false;
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

bool trace_close(int fd, int& err) {
  if (_close(fd) == 0) return true;
  // An error already in err, from an earlier trace_write, is kept as the first cause.
  if (!err) err = errno;
  return false;
}

void trace_say_error(const char* file, int err) {
  std::fprintf(stderr, "trace %s: %s; the trace is cut short\n", file, std::strerror(err));
}
