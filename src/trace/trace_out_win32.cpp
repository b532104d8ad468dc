// trace_out on Windows: the C runtime's descriptors; a console control event is no signal to
// hold off, and a write that cannot go on reports an error rather than waiting.
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "trace/trace_out.h"

trace_out_state trace_out_begin(int, bool) { return {}; }

void trace_out_end(int, const trace_out_state&) {}

size_t trace_out_write(int fd, const char* data, size_t size, int& err) {
  int w = _write(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
  if (w > 0) return static_cast<size_t>(w);
  err = w < 0 ? errno : EIO;
  return 0;
}

void trace_out_wait(int, const trace_out_state&, int most_ms) { Sleep(most_ms < 0 ? 50 : static_cast<DWORD>(most_ms)); }

bool trace_close(int fd, int& err) {
  if (_close(fd) == 0) return true;
  if (!err) err = errno;
  return false;
}

void trace_say(const char* text, size_t size) { _write(2, text, static_cast<unsigned>(size)); }
